// The pictures uploaded lately, held in memory (never on disk) so that a change of the options fits
// the same bytes again without their upload and, while the framing stays, without their decoding: a
// few pictures, within a budget of bytes, the least lately used given up first.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "fitting/fit_picture.h"

namespace vexlume {

using PictureBytes = std::shared_ptr<const std::vector<uint8_t>>;
using FramedPictureUpload = std::shared_ptr<const FramedUpload>;

class PictureStore {
 public:
  // At most `pictures` pictures of at most `bytes` bytes in all; each keeps a few framings.
  PictureStore(size_t pictures, size_t bytes);

  // Keeps `bytes` (and the framing of them under `key`) and returns the id that names them: random,
  // so that it cannot be guessed.
  std::string Add(PictureBytes bytes, const std::string& key, FramedPictureUpload framed);
  // The bytes kept under `id`, or null when they are not (or no longer) kept.
  PictureBytes Bytes(const std::string& id);
  // The framing of the picture `id` under `key`, or null.
  FramedPictureUpload Framed(const std::string& id, const std::string& key);
  // Keeps another framing of a picture still kept.
  void KeepFramed(const std::string& id, const std::string& key, FramedPictureUpload framed);

 private:
  struct Framing {
    std::string Key;
    FramedPictureUpload Framed;
  };
  struct Entry {
    std::string Id;
    PictureBytes Bytes;
    std::list<Framing> Framings;  // the latest first
  };
  // The entry of `id`, moved to the front; end() when there is none. The mutex is held.
  std::list<Entry>::iterator Find(const std::string& id);
  static void Keep(Entry& entry, const std::string& key, FramedPictureUpload framed);

  std::mutex Mutex_;
  std::list<Entry> Entries_;  // the latest used first
  size_t MaxPictures_, MaxBytes_, Bytes_ = 0;
  std::random_device Random_;
};

}  // namespace vexlume
