// Writes any picture that vexlume-fit reads as a baseline JPEG, for comparing fits of one on two
// processors (scripts/test-aarch64):  png-to-jpeg IN.png OUT.jpg
#include <cstdio>
#include <fstream>

#include "image/picture_colors.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/jpeg_files.h"

namespace {
class Collect final : public vexlume::RgbRowSink {
 public:
  unsigned EighthsWanted(uint32_t, uint32_t) override { return 8; }
  void Begin(uint32_t w, uint32_t h) override { Width = w, Height = h, Rgb.reserve(size_t{w} * h * 3); }
  void Row(uint32_t, const uint8_t* row) override { Rgb.insert(Rgb.end(), row, row + size_t{Width} * 3); }
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png-to-jpeg IN OUT.jpg\n");
    return 2;
  }
  vexlume::SystemFileSystem files;
  Collect picture;
  try {
    vexlume::ReadPictureColors(files, argv[1], picture);
  } catch (const vexlume::Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  const auto jpeg = vexlume::test::EncodeJpeg(picture.Width, picture.Height, picture.Rgb, vexlume::test::JpegKind::Baseline);
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  return 0;
}
