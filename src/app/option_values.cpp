#include "app/option_values.h"

namespace vexlume {

std::optional<uint64_t> WholeNumberFrom(const std::string& text, uint64_t least, uint64_t most) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(digit - '0');
    // Stops before the value can overflow: `most` fits, and one digit more than it is refused.
    if (value > most) return std::nullopt;
  }
  if (value < least) return std::nullopt;
  return value;
}

std::string WholeNumberRefusal(const std::string& option, const std::string& text, uint64_t least, uint64_t most) {
  return "the option " + option + " takes a whole number from " + std::to_string(least) + " to " +
         std::to_string(most) + ", not \"" + text + "\"";
}

}  // namespace vexlume
