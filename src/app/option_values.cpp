#include "app/option_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "io/failure.h"
#include "io/file_names.h"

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

uint64_t WholeNumberValue(const Argument& argument, uint64_t least, uint64_t most) {
  const std::optional<uint64_t> value = WholeNumberFrom(argument.Value, least, most);
  if (!value) throw UsageError{WholeNumberRefusal(argument.Written, argument.Value, least, most)};
  return *value;
}

std::optional<double> DecimalNumberFrom(const std::string& text, double least, double most) {
  // Longer texts are no number a program option needs, and would only be read to be refused.
  constexpr size_t kLongestNumber = 32;
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (text.size() > kLongestNumber || !digits(whole) || (point != std::string::npos && !digits(fraction)))
    return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= least && value <= most)) return std::nullopt;
  return value;
}

double DecimalNumberValue(const Argument& argument, double least, double most) {
  const std::optional<double> value = DecimalNumberFrom(argument.Value, least, most);
  if (!value) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", least, most);
    throw UsageError{"the option " + argument.Written + " takes a number from " + range + ", not \"" +
                     argument.Value + "\""};
  }
  return *value;
}

size_t ChoiceValue(const Argument& argument, const std::vector<std::string>& choices) {
  for (size_t i = 0; i < choices.size(); ++i)
    if (UpperCase(argument.Value) == UpperCase(choices[i])) return i;
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i)
    list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  throw UsageError{"the option " + argument.Written + " takes " + list + ", not \"" + argument.Value + "\""};
}

}  // namespace vexlume
