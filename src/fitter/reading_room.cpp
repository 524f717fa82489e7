#include "fitter/reading_room.h"

#include <algorithm>

namespace vexlume {

void ReadingRoom::Enter(uint64_t pixels) {
  std::unique_lock lock(mutex_);
  left_.wait(lock, [&] { return held_ == 0 || (held_ <= limit_ && pixels <= limit_ - held_); });
  held_ += pixels;
}

void ReadingRoom::Leave(uint64_t pixels) {
  {
    std::lock_guard lock(mutex_);
    held_ -= pixels;
  }
  left_.notify_all();
}

SinkInRoom::~SinkInRoom() {
  if (held_ != 0) room_.Leave(held_);
}

unsigned SinkInRoom::EighthsWanted(uint32_t width, uint32_t height) {
  Enter(width, height);
  return sink_.EighthsWanted(width, height);
}

void SinkInRoom::Begin(uint32_t width, uint32_t height) {
  Enter(width, height);
  sink_.Begin(width, height);
}

void SinkInRoom::Enter(uint32_t width, uint32_t height) {
  if (held_ != 0) return;
  held_ = std::max<uint64_t>(1, uint64_t{width} * height);
  room_.Enter(held_);
}

}  // namespace vexlume
