#include "studio/picture_store.h"

#include <algorithm>
#include <cstdio>

namespace vexlume {
namespace {

// The framings kept of one picture: enough to go back and forth between a few sizes or crops.
constexpr size_t kFramingsKept = 4;

}  // namespace

PictureStore::PictureStore(size_t pictures, size_t bytes) : maxPictures_(std::max<size_t>(1, pictures)), maxBytes_(bytes) {}

std::string PictureStore::Add(PictureBytes bytes, const std::string& key, FramedPictureUpload framed) {
  std::lock_guard lock(mutex_);
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", unsigned(random_()));
    id += part;
  }
  bytes_ += bytes->size();
  entries_.push_front({id, std::move(bytes), {}});
  Keep(entries_.front(), key, std::move(framed));
  // The newest is kept even alone over the budget: it is the one being worked on.
  while (entries_.size() > 1 && (entries_.size() > maxPictures_ || bytes_ > maxBytes_)) {
    bytes_ -= entries_.back().bytes->size();
    entries_.pop_back();
  }
  return id;
}

std::list<PictureStore::Entry>::iterator PictureStore::Find(const std::string& id) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.id == id; });
  if (found != entries_.end()) entries_.splice(entries_.begin(), entries_, found);
  return found;
}

PictureBytes PictureStore::Bytes(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = Find(id);
  return found == entries_.end() ? nullptr : found->bytes;
}

FramedPictureUpload PictureStore::Framed(const std::string& id, const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = Find(id);
  if (found == entries_.end()) return nullptr;
  auto& framings = found->framings;
  const auto framing = std::find_if(framings.begin(), framings.end(), [&](const Framing& f) { return f.key == key; });
  if (framing == framings.end()) return nullptr;
  framings.splice(framings.begin(), framings, framing);
  return framing->framed;
}

void PictureStore::KeepFramed(const std::string& id, const std::string& key, FramedPictureUpload framed) {
  std::lock_guard lock(mutex_);
  const auto found = Find(id);
  if (found != entries_.end()) Keep(*found, key, std::move(framed));
}

void PictureStore::Keep(Entry& entry, const std::string& key, FramedPictureUpload framed) {
  auto& framings = entry.framings;
  framings.remove_if([&](const Framing& f) { return f.key == key; });
  framings.push_front({key, std::move(framed)});
  if (framings.size() > kFramingsKept) framings.pop_back();
}

}  // namespace vexlume
