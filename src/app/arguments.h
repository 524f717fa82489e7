// The argument reader of the three programs. A program names its options in a table; the reader
// goes through the arguments from left to right and records each one as an option with its value or
// as a plain argument. It reads no file and prints nothing: what an option does is the table's, and
// a command line that cannot be used is a UsageError, which the frame of the run answers.
//
// All three programs read alike: options in either case, "--" ends the options, and the argument
// after an option that takes a value is that value whatever it looks like. How they differ is in
// ReadingRules.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlume {

struct Argument;

// What an option takes: nothing, or a value (the next argument, or what follows "=").
enum class Takes { Nothing, Value };

// One option of a program's table. Adding an option is one entry.
struct Option {
  // As written in the usage, in lower case: "-p", "--width"; matched in either case.
  std::vector<std::string> Names;
  vexlume::Takes Takes = Takes::Nothing;
  // What the option does when it is met.
  std::function<void(const Argument& argument)> Apply;
};

struct ReadingRules {
  // "--name=value" for a long option that takes a value, as well as "--name value"; "=value" after
  // a long option that takes none is refused.
  bool ValueAfterEquals = false;
  // An argument that starts with "-" and is no option is refused; otherwise it is a plain argument
  // (vexlume takes it as a file name).
  bool RefuseUnknownOptions = false;
  // An option that takes a value and is the last argument gets an empty value (vexlume: an empty
  // file name, which names no file); otherwise it is refused.
  bool EmptyValueAtEnd = false;
};

// One argument as read.
struct Argument {
  // The table's entry; nothing for a plain argument.
  const vexlume::Option* Option = nullptr;
  // The option as written, without "=value" ("-S", "--width"), or the plain argument.
  std::string Written;
  std::string Value;
};

class ArgumentReader {
 public:
  // `options` and `arguments` must outlive the reader.
  ArgumentReader(const std::vector<Option>& options, ReadingRules rules, const std::vector<std::string>& arguments);

  // The next argument (an option with its value taken along), or nothing after the last one.
  std::optional<Argument> Next();

 private:
  const Option* Find(const std::string& name) const;

  const std::vector<Option>& Options_;
  ReadingRules Rules_;
  const std::vector<std::string>& Arguments_;
  size_t Index_ = 0;
  bool OptionsEnded_ = false;
};

// Reads all of `arguments` in order: each option is applied when it is met, each plain argument
// goes to `plain`. No arguments at all ask for the usage (UsageRequest).
void ReadArguments(const std::vector<Option>& options, ReadingRules rules, const std::vector<std::string>& arguments,
                   const std::function<void(const std::string& plain)>& plain);

// The options that the programs share: -? and --help ask for the usage, --version for the program's
// name and version.
Option HelpOption();
Option VersionOption();

// The first plain argument is the input's name, the second the output's; a third is refused.
void TakeFileName(const std::string& plain, std::string& input, std::string& output);

}  // namespace vexlume
