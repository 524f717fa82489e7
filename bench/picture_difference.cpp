// The mean CIEDE2000 difference of two pictures of one size, of any format the fitter reads (read as
// it reads them: upright, in sRGB, over black), and how many pixels differ at all:
//
//   picture_difference first second
//   picture_difference --across N first second    both averaged (in linear light) into N blocks across
//                                                  and as many down as keep them square, first
//   picture_difference --outside X Y W H COLOUR first   pixels outside the rectangle not #COLOUR
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/color_difference.h"
#include "fit/color_space.h"
#include "image/picture_colors.h"
#include "io/failure.h"
#include "io/files.h"

namespace {

struct Picture final : vexlume::RgbRowSink {
  // Rows are appended in the order they arrive and their index is ignored, so they must come from
  // the top down, after Begin has set the width. Begin does not clear the bytes, so each object
  // serves for one picture.
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  unsigned EighthsWanted(uint32_t, uint32_t) override { return 8; }
  void Begin(uint32_t w, uint32_t h) override { Width = w, Height = h, Rgb.reserve(size_t{w} * h * 3); }
  void Row(uint32_t, const uint8_t* row) override { Rgb.insert(Rgb.end(), row, row + size_t{Width} * 3); }
};

// A Failure thrown while reading passes through here to the handler in main.
Picture Load(vexlume::FileSystem& files, const std::string& name) {
  Picture picture;
  vexlume::ReadPictureColors(files, name, picture);
  return picture;
}

// Takes a pointer to three bytes in the order red, green, blue.
vexlume::LabColor Lab(const uint8_t* p) {
  const auto& table = vexlume::SrgbToLinearTable();
  return vexlume::LinearToLab({table[p[0]], table[p[1]], table[p[2]]});
}

// The picture averaged in linear light over blocks, `across` of them in a row.
std::vector<vexlume::LabColor> Blocks(const Picture& picture, uint32_t across, uint32_t& down) {
  // The side may be fractional: 50 pixels in 20 blocks give 2.5, so columns 0 to 2 fall in the
  // first block and 3 and 4 in the second.
  const double side = double(picture.Width) / across;
  // Rounded down, but at least one: a picture of 1000 x 5 in 10 blocks has a side of 100, and 5 /
  // 100 would leave no row.
  down = std::max<uint32_t>(1, uint32_t(picture.Height / side));
  std::vector<double> sums(size_t{across} * down * 4, 0.0);
  const auto& table = vexlume::SrgbToLinearTable();
  for (uint32_t y = 0; y < picture.Height; ++y)
    for (uint32_t x = 0; x < picture.Width; ++x) {
      const uint32_t bx = std::min(across - 1, uint32_t(x / side)), by = std::min(down - 1, uint32_t(y / side));
      // Four sums a block: the three colour channels and the number of pixels, which differs
      // between blocks when the side is fractional.
      double* sum = &sums[(size_t{by} * across + bx) * 4];
      const uint8_t* p = &picture.Rgb[(size_t{y} * picture.Width + x) * 3];
      for (int c = 0; c < 3; ++c) sum[c] += table[p[c]];
      sum[3] += 1;
    }
  // The conversion to Lab comes after the averaging, so a dithered area counts as the colour its
  // light mixes to. The blocks are listed row by row, which lets the caller pair two pictures by
  // index.
  std::vector<vexlume::LabColor> labs;
  for (size_t i = 0; i < sums.size(); i += 4)
    labs.push_back(vexlume::LinearToLab({float(sums[i] / sums[i + 3]), float(sums[i + 1] / sums[i + 3]),
                                         float(sums[i + 2] / sums[i + 3])}));
  return labs;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    vexlume::SystemFileSystem system;
    vexlume::FileSystem* files = &system;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A mode is chosen by its first argument together with the exact number of arguments.
    if (args.size() == 7 && args[0] == "--outside") {
      const uint32_t x0 = uint32_t(std::stoul(args[1])), y0 = uint32_t(std::stoul(args[2]));
      const uint32_t w = uint32_t(std::stoul(args[3])), h = uint32_t(std::stoul(args[4]));
      // Read as hexadecimal with red in the top byte, the order in which the pixels are packed
      // below: ff8000 is red 255, green 128, blue 0.
      const unsigned long colour = std::stoul(args[5], nullptr, 16);
      const Picture picture = Load(*files, args[6]);
      uint64_t off = 0, outside = 0;
      for (uint32_t y = 0; y < picture.Height; ++y)
        for (uint32_t x = 0; x < picture.Width; ++x) {
          // The rectangle excludes its right and bottom edges: X 10 with W 5 skips columns 10 to
          // 14.
          if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) continue;
          ++outside;
          const uint8_t* p = &picture.Rgb[(size_t{y} * picture.Width + x) * 3];
          off += (unsigned long)(p[0] << 16 | p[1] << 8 | p[2]) != colour;
        }
      std::printf("%llu of %llu pixels outside differ from #%06lx\n", (unsigned long long)off,
                  (unsigned long long)outside, colour);
      // The exit status tells a script whether everything outside has the colour.
      return off == 0 ? 0 : 1;
    }
    if (args.size() == 4 && args[0] == "--across") {
      const uint32_t across = uint32_t(std::stoul(args[1]));
      uint32_t downA = 0, downB = 0;
      const std::vector<vexlume::LabColor> a = Blocks(Load(*files, args[2]), across, downA);
      const std::vector<vexlume::LabColor> b = Blocks(Load(*files, args[3]), across, downB);
      // The pictures may differ in size as long as the grids agree: 640 x 400 and 320 x 200 in 40
      // blocks have sides of 16 and 8, and both give 25 rows.
      if (downA != downB) {
        std::fprintf(stderr, "picture_difference: %u blocks down against %u\n", downA, downB);
        return 1;
      }
      double sum = 0;
      for (size_t i = 0; i < a.size(); ++i) sum += vexlume::Ciede2000(a[i], b[i]);
      std::printf("mean CIEDE2000 %.3f over %u x %u blocks\n", sum / double(a.size()), across, downA);
      return 0;
    }
    if (args.size() != 2) {
      std::fprintf(stderr, "usage: picture_difference first second | --outside X Y W H RRGGBB picture\n");
      return 2;
    }
    const Picture a = Load(*files, args[0]), b = Load(*files, args[1]);
    // Pixels are paired by their offset in the bytes, which needs equal dimensions and not just
    // equal counts.
    if (a.Width != b.Width || a.Height != b.Height) {
      std::fprintf(stderr, "picture_difference: %ux%u against %ux%u\n", a.Width, a.Height, b.Width, b.Height);
      return 1;
    }
    double sum = 0;
    uint64_t differing = 0;
    for (size_t i = 0; i < a.Rgb.size(); i += 3) {
      sum += vexlume::Ciede2000(Lab(&a.Rgb[i]), Lab(&b.Rgb[i]));
      // The comparison adds 1 for a pixel with any channel unequal, however small the difference.
      differing += a.Rgb[i] != b.Rgb[i] || a.Rgb[i + 1] != b.Rgb[i + 1] || a.Rgb[i + 2] != b.Rgb[i + 2];
    }
    std::printf("mean CIEDE2000 %.3f, %llu of %zu pixels differ\n", sum / double(a.Rgb.size() / 3),
                (unsigned long long)differing, a.Rgb.size() / 3);
    // Differing pixels are reported but do not change the exit status, unlike with --outside.
    return 0;
  } catch (const vexlume::Failure& failure) {
    std::fprintf(stderr, "picture_difference: %s\n", failure.Message().c_str());
    return 1;
  }
}
