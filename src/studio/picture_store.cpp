#include "studio/picture_store.h"

#include <algorithm>
#include <cstdio>

namespace vexlume {
namespace {

// The framings kept of one picture: enough to go back and forth between a few sizes or crops.
constexpr size_t kFramingsKept = 4;

}  // namespace

PictureStore::PictureStore(size_t pictures, size_t bytes) : MaxPictures_(std::max<size_t>(1, pictures)), MaxBytes_(bytes) {}

std::string PictureStore::Add(PictureBytes bytes, const std::string& key, FramedPictureUpload framed) {
  std::lock_guard lock(Mutex_);
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", unsigned(Random_()));
    id += part;
  }
  Bytes_ += bytes->size();
  Entries_.push_front({id, std::move(bytes), {}});
  Keep(Entries_.front(), key, std::move(framed));
  // The newest is kept even alone over the budget: it is the one being worked on.
  while (Entries_.size() > 1 && (Entries_.size() > MaxPictures_ || Bytes_ > MaxBytes_)) {
    Bytes_ -= Entries_.back().Bytes->size();
    Entries_.pop_back();
  }
  return id;
}

std::list<PictureStore::Entry>::iterator PictureStore::Find(const std::string& id) {
  const auto found = std::find_if(Entries_.begin(), Entries_.end(), [&](const Entry& entry) { return entry.Id == id; });
  if (found != Entries_.end()) Entries_.splice(Entries_.begin(), Entries_, found);
  return found;
}

PictureBytes PictureStore::Bytes(const std::string& id) {
  std::lock_guard lock(Mutex_);
  const auto found = Find(id);
  return found == Entries_.end() ? nullptr : found->Bytes;
}

FramedPictureUpload PictureStore::Framed(const std::string& id, const std::string& key) {
  std::lock_guard lock(Mutex_);
  const auto found = Find(id);
  if (found == Entries_.end()) return nullptr;
  auto& framings = found->Framings;
  const auto framing = std::find_if(framings.begin(), framings.end(), [&](const Framing& f) { return f.Key == key; });
  if (framing == framings.end()) return nullptr;
  framings.splice(framings.begin(), framings, framing);
  return framing->Framed;
}

void PictureStore::KeepFramed(const std::string& id, const std::string& key, FramedPictureUpload framed) {
  std::lock_guard lock(Mutex_);
  const auto found = Find(id);
  if (found != Entries_.end()) Keep(*found, key, std::move(framed));
}

void PictureStore::Keep(Entry& entry, const std::string& key, FramedPictureUpload framed) {
  auto& framings = entry.Framings;
  framings.remove_if([&](const Framing& f) { return f.Key == key; });
  framings.push_front({key, std::move(framed)});
  if (framings.size() > kFramingsKept) framings.pop_back();
}

}  // namespace vexlume
