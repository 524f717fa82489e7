// The studio's store of uploaded pictures: what it keeps within its bounds, the least lately used
// given up first, and the framings kept with each picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "studio/picture_store.h"

namespace vexlume::test {
namespace {

PictureBytes BytesOfSize(size_t size) { return std::make_shared<const std::vector<uint8_t>>(size, uint8_t{7}); }

FramedPictureUpload Framing(const std::string& name) {
  auto upload = std::make_shared<FramedUpload>();
  upload->Name = name;
  return upload;
}

TEST(PictureStore, KeepsWithinItsBoundsGivingUpTheLeastLatelyUsed) {
  struct Case {
    std::string What;
    size_t Pictures, Bytes;
    std::vector<size_t> Sizes;  // added in turn; before the last, the first is used again
    std::vector<bool> Kept;     // afterwards, for each
  };
  const Case cases[] = {
      {"by count: the one not used since goes", 2, 1000, {10, 10, 10}, {true, false, true}},
      {"by bytes: the one not used since goes", 5, 100, {40, 40, 40}, {true, false, true}},
      {"by bytes: as many go as must", 5, 100, {30, 30, 90}, {false, false, true}},
      {"the newest stays, even alone over the bound", 5, 100, {40, 150}, {false, true}},
      {"within the bounds, all stay", 3, 100, {30, 30, 30}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    PictureStore store(c.Pictures, c.Bytes);
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.Sizes.size(); ++i) {
      if (i + 1 == c.Sizes.size() && i > 0) store.Bytes(ids[0]);
      ids.push_back(store.Add(BytesOfSize(c.Sizes[i]), "key", Framing("picture")));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      const PictureBytes bytes = store.Bytes(ids[i]);
      EXPECT_EQ(bytes != nullptr, c.Kept[i]) << "picture " << i;
      if (bytes) {
        EXPECT_EQ(bytes->size(), c.Sizes[i]);
      }
    }
  }
}

TEST(PictureStore, IdsAreDistinctAndEachPictureKeepsAFewFramings) {
  PictureStore store(8, 1000);
  const std::string first = store.Add(BytesOfSize(1), "a", Framing("a"));
  const std::string second = store.Add(BytesOfSize(1), "a", Framing("other"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 32u);
  // Framings belong to their picture.
  EXPECT_EQ(store.Framed(first, "a")->Name, "a");
  EXPECT_EQ(store.Framed(second, "a")->Name, "other");
  EXPECT_EQ(store.Framed(first, "b"), nullptr);
  EXPECT_EQ(store.Framed("no such id", "a"), nullptr);
  // A framing kept again under its key replaces the one before; the least lately used goes when
  // there are too many.
  store.KeepFramed(first, "a", Framing("a again"));
  EXPECT_EQ(store.Framed(first, "a")->Name, "a again");
  for (const char* key : {"b", "c", "d", "e"}) store.KeepFramed(first, key, Framing(key));
  EXPECT_EQ(store.Framed(first, "a"), nullptr);
  EXPECT_EQ(store.Framed(first, "e")->Name, "e");
  EXPECT_EQ(store.Framed(first, "b")->Name, "b");
}

}  // namespace
}  // namespace vexlume::test
