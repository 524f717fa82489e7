#include "app/arguments.h"

#include "app/program_stops.h"
#include "io/failure.h"
#include "io/file_names.h"

namespace vexlume {

ArgumentReader::ArgumentReader(const std::vector<Option>& options, ReadingRules rules,
                               const std::vector<std::string>& arguments)
    : Options_(options), Rules_(rules), Arguments_(arguments) {}

const Option* ArgumentReader::Find(const std::string& name) const {
  const std::string upper = UpperCase(name);
  for (const Option& option : Options_)
    for (const std::string& known : option.Names)
      if (UpperCase(known) == upper) return &option;
  return nullptr;
}

std::optional<Argument> ArgumentReader::Next() {
  if (Index_ >= Arguments_.size()) return std::nullopt;
  const std::string& text = Arguments_[Index_++];
  if (!OptionsEnded_ && text == "--") {
    OptionsEnded_ = true;
    return Next();
  }
  if (OptionsEnded_) return Argument{nullptr, text, {}};

  if (const Option* option = Find(text)) {
    Argument argument{option, text, {}};
    if (option->Takes == Takes::Value) {
      if (Index_ < Arguments_.size())
        argument.Value = Arguments_[Index_++];
      else if (!Rules_.EmptyValueAtEnd)
        throw UsageError{"the option " + text + " needs a value after it"};
    }
    return argument;
  }
  if (Rules_.ValueAfterEquals && text.starts_with("--")) {
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
      const std::string name = text.substr(0, equals);
      if (const Option* option = Find(name)) {
        if (option->Takes == Takes::Nothing) throw UsageError{"the option " + name + " takes no value"};
        return Argument{option, name, text.substr(equals + 1)};
      }
    }
  }
  if (Rules_.RefuseUnknownOptions && text.starts_with("-")) throw UsageError{"unknown option \"" + text + "\""};
  return Argument{nullptr, text, {}};
}

void ReadArguments(const std::vector<Option>& options, ReadingRules rules, const std::vector<std::string>& arguments,
                   const std::function<void(const std::string& plain)>& plain) {
  if (arguments.empty()) throw UsageRequest{};
  ArgumentReader reader(options, rules, arguments);
  while (const std::optional<Argument> argument = reader.Next()) {
    if (argument->Option != nullptr)
      argument->Option->Apply(*argument);
    else
      plain(argument->Written);
  }
}

Option HelpOption() {
  return {{"-?", "--help"}, Takes::Nothing, [](const Argument&) { throw UsageRequest{}; }};
}

Option VersionOption() {
  return {{"--version"}, Takes::Nothing, [](const Argument&) { throw VersionRequest{}; }};
}

void TakeFileName(const std::string& plain, std::string& input, std::string& output) {
  if (input.empty())
    input = plain;
  else if (output.empty())
    output = plain;
  else
    throw UsageError{"a third file name \"" + plain + "\" follows the input \"" + input + "\" and the output \"" +
                     output + "\""};
}

}  // namespace vexlume
