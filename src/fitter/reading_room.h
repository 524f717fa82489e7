// Room for the pictures being read at once: what a decoder keeps of a picture grows with its pixels,
// so pictures read side by side share a limit on their stored pixels.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "image/image.h"

namespace vexlume {

// A picture whose reading would take the pixels held beyond the limit waits until others leave; one
// larger than the limit waits until it is the only one.
class ReadingRoom {
 public:
  explicit ReadingRoom(uint64_t pixels) : Limit_(pixels) {}
  void Enter(uint64_t pixels);
  void Leave(uint64_t pixels);

 private:
  const uint64_t Limit_;
  std::mutex Mutex_;
  std::condition_variable Left_;
  uint64_t Held_ = 0;
};

// A sink whose reading enters the room as soon as the picture's size is known (before anything is
// decoded) and leaves it when the sink is destroyed, once the picture is read; rows go on to `sink`.
class SinkInRoom final : public RgbRowSink {
 public:
  SinkInRoom(RgbRowSink& sink, ReadingRoom& room) : Sink_(sink), Room_(room) {}
  ~SinkInRoom() override;
  SinkInRoom(const SinkInRoom&) = delete;
  SinkInRoom& operator=(const SinkInRoom&) = delete;
  unsigned EighthsWanted(uint32_t width, uint32_t height) override;
  void Begin(uint32_t width, uint32_t height) override;
  void Row(uint32_t y, const uint8_t* rgb) override { Sink_.Row(y, rgb); }
  bool TakesAlpha() const override { return Sink_.TakesAlpha(); }
  void RowRgba(uint32_t y, const uint8_t* rgba) override { Sink_.RowRgba(y, rgba); }

 private:
  void Enter(uint32_t width, uint32_t height);

  RgbRowSink& Sink_;
  ReadingRoom& Room_;
  uint64_t Held_ = 0;
};

}  // namespace vexlume
