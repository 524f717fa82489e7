#include "fit/fit_domain.h"

#include "io/failure.h"

namespace vexlume {

namespace {
float Luminance(const LinearRgb& color) { return 0.2126f * color.Red + 0.7152f * color.Green + 0.0722f * color.Blue; }
}  // namespace

FitDomain MakeFitDomain(const LinearPicture& frame, const Rect& covered) {
  if (frame.Width % 2 != 0 || !IsSupportedLineWidth(frame.Width / 2))
    throw Failure(FailureKind::InvalidGraphic, "Unsupported frame width", std::to_string(frame.Width) + " display pixels");
  if (frame.Height == 0 || frame.Height > kMaxLines)
    throw Failure(FailureKind::InvalidGraphic, "Unsupported frame height", std::to_string(frame.Height) + " lines");
  if (covered.X + covered.Width > frame.Width || covered.Y + covered.Height > frame.Height)
    throw Failure(FailureKind::InvalidGraphic, "Covered rectangle outside the frame");
  FitDomain domain;
  domain.PixelsPerLine = frame.Width / 2;
  domain.Lines = frame.Height;
  domain.Left = covered.X / 2;
  const uint32_t right = (covered.X + covered.Width + 1) / 2;
  domain.Width = right - domain.Left;
  domain.Top = covered.Y;
  domain.Height = covered.Height;
  domain.Target.resize(size_t{domain.Width} * domain.Height * 3);
  for (uint32_t y = 0; y < domain.Height; ++y)
    for (uint32_t x = 0; x < domain.Width; ++x) {
      const float* first = frame.At(2 * (domain.Left + x), domain.Top + y);
      for (int c = 0; c < 3; ++c)
        domain.Target[(size_t{y} * domain.Width + x) * 3 + c] = (first[c] + first[c + 3]) * 0.5f;
    }
  return domain;
}

PoolColors MakePoolColors(const FitTarget& target) {
  if (target.Pool.empty()) throw Failure(FailureKind::InvalidGraphic, "The pool of colours is empty");
  PoolColors colors;
  for (uint8_t index : target.Pool) {
    const LinearRgb linear = ColorValueToLinear(target.Palette[index]);
    colors.Indices.push_back(index);
    colors.Linear.push_back(linear);
    colors.Lab.push_back(LinearToLab(linear));
    colors.Luminance.push_back(Luminance(linear));
  }
  return colors;
}

bool HasSideBands(const FitDomain& domain) {
  return domain.Width > 0 && (domain.Left > 0 || domain.Left + domain.Width < domain.PixelsPerLine);
}

void FillUncovered(DisplayLayout& layout, const FitDomain& domain, uint8_t border) {
  for (uint32_t y = 0; y < layout.Lines; ++y) {
    uint8_t* values = &layout.Values[size_t{y} * layout.PixelsPerLine];
    if (y < domain.Top || y >= domain.Top + domain.Height || domain.Width == 0) {
      layout.Registers[y] = {border, border, border, border, border};
      std::fill_n(values, layout.PixelsPerLine, 0);
      continue;
    }
    for (uint32_t x = 0; x < layout.PixelsPerLine; ++x)
      if (x < domain.Left || x >= domain.Left + domain.Width) values[x] = 0;
  }
}

}  // namespace vexlume
