// A small fixed pseudo-random generator (splitmix64): the same numbers on every processor, and a
// stream of its own for every piece of work, so that the order threads take work in cannot matter.
#pragma once

#include <cstdint>

namespace vexlume {

class Random {
 public:
  explicit Random(uint64_t seed) : State_(seed) {}
  // A generator for one piece of work, from the run's seed and the work's own numbers.
  static Random For(uint64_t seed, uint64_t first, uint64_t second = 0) {
    Random mixer(seed ^ 0x6A09E667F3BCC909ull);
    const uint64_t a = mixer.Next() ^ first;
    Random again(a);
    return Random(again.Next() ^ (second * 0x9E3779B97F4A7C15ull));
  }
  uint64_t Next() {
    uint64_t z = (State_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), bound > 0 (the slight bias of the modulo does not matter here).
  uint32_t Below(uint32_t bound) { return uint32_t(Next() % bound); }

 private:
  uint64_t State_;
};

}  // namespace vexlume
