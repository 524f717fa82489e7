#include "color/extended_float.h"

#include <iomanip>
#include <ostream>

namespace vexlume {

// As sign, significand and binary exponent of its top bit: "-0x8000000000000000p3" is -8.
std::ostream& operator<<(std::ostream& out, const ExtendedFloat& value) {
  const auto flags = out.flags();
  const auto fill = out.fill();
  out << (value.Negative ? '-' : '+') << "0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(16)
      << value.Significand;
  out.flags(flags);
  out.fill(fill);
  if (!value.IsZero()) out << 'p' << value.Exponent;
  return out;
}

}  // namespace vexlume
