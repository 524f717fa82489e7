#include "fitter/reading_room.h"

#include <algorithm>

namespace vexlume {

void ReadingRoom::Enter(uint64_t pixels) {
  std::unique_lock lock(Mutex_);
  Left_.wait(lock, [&] { return Held_ == 0 || (Held_ <= Limit_ && pixels <= Limit_ - Held_); });
  Held_ += pixels;
}

void ReadingRoom::Leave(uint64_t pixels) {
  {
    std::lock_guard lock(Mutex_);
    Held_ -= pixels;
  }
  Left_.notify_all();
}

SinkInRoom::~SinkInRoom() {
  if (Held_ != 0) Room_.Leave(Held_);
}

unsigned SinkInRoom::EighthsWanted(uint32_t width, uint32_t height) {
  Enter(width, height);
  return Sink_.EighthsWanted(width, height);
}

void SinkInRoom::Begin(uint32_t width, uint32_t height) {
  Enter(width, height);
  Sink_.Begin(width, height);
}

void SinkInRoom::Enter(uint32_t width, uint32_t height) {
  if (Held_ != 0) return;
  Held_ = std::max<uint64_t>(1, uint64_t{width} * height);
  Room_.Enter(Held_);
}

}  // namespace vexlume
