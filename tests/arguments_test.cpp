// The argument reader: what it records of each argument under each program's rules, and what it
// refuses.
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_stops.h"
#include "io/failure.h"

namespace vexlume {
namespace {

const std::vector<Option> kTable = {
    {{"-p"}, Takes::Value, {}},
    {{"-h"}, Takes::Nothing, {}},
    {{"--width"}, Takes::Value, {}},
    {{"--crop"}, Takes::Nothing, {}},
};

constexpr ReadingRules kNewer{.ValueAfterEquals = true, .RefuseUnknownOptions = true};
constexpr ReadingRules kConverter{.EmptyValueAtEnd = true};

// Each argument as read: "--width=128" for an option (as written, then its value), "[name]" for a
// plain argument; or "refused: <reason>".
std::string Read(ReadingRules rules, const std::vector<std::string>& arguments) {
  std::string record;
  try {
    ArgumentReader reader(kTable, rules, arguments);
    while (const auto argument = reader.Next()) {
      if (!record.empty()) record += " ";
      if (argument->Option == nullptr) {
        record += "[" + argument->Written + "]";
      } else {
        record += argument->Written;
        if (argument->Option->Takes == Takes::Value) record += "=" + argument->Value;
      }
    }
  } catch (const UsageError& error) {
    record = "refused: " + error.Reason;
  }
  return record;
}

TEST(ArgumentReader, RecordsOptionsValuesAndPlainArguments) {
  struct Case {
    ReadingRules Rules;
    std::vector<std::string> Arguments;
    std::string Record;
  };
  const Case cases[] = {
      // Either case, kept as written; a value is taken whatever it looks like.
      {kNewer, {"in", "-P", "t.pal", "--WIDTH", "128", "out"}, "[in] -P=t.pal --WIDTH=128 [out]"},
      {kNewer, {"-p", "--crop", "-p", "--"}, "-p=--crop -p=--"},
      // "=value" is the same as the value after the option, empty or holding another "=".
      {kNewer, {"--width=128"}, "--width=128"},
      {kNewer, {"--Width=", "--width=a=b"}, "--Width= --width=a=b"},
      // "--" ends the options, once: the arguments after it are plain, another "--" too.
      {kNewer, {"-h", "--", "-h", "--crop", "--", "--width=1"}, "-h [-h] [--crop] [--] [--width=1]"},
      {kNewer, {"--"}, ""},
      // Refusals.
      {kNewer, {"in", "--crop=yes"}, "refused: the option --crop takes no value"},
      {kNewer, {"in", "-p=t.pal"}, "refused: unknown option \"-p=t.pal\""},
      {kNewer, {"--size=3"}, "refused: unknown option \"--size=3\""},
      {kNewer, {"-"}, "refused: unknown option \"-\""},
      {kNewer, {"in", "--WIDTH"}, "refused: the option --WIDTH needs a value after it"},
      // vexlume: what is no option is a file name, and a value missing at the end is empty.
      {kConverter, {"-x", "/p", "-hh", "--width=128", "--crop=1"}, "[-x] [/p] [-hh] [--width=128] [--crop=1]"},
      {kConverter, {"in", "-p"}, "[in] -p="},
      {kConverter, {"--", "-p", "x"}, "[-p] [x]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    EXPECT_EQ(Read(c.Rules, c.Arguments), c.Record);
  }
}

TEST(ArgumentReader, AppliesEachOptionWhenItIsMetAndStopsAtTheFirstRefusal) {
  std::string done;
  const std::vector<Option> table = {
      {{"-a"}, Takes::Nothing, [&](const Argument&) { done += "a"; }},
      {{"--b"}, Takes::Value, [&](const Argument& argument) { done += "b" + argument.Value; }},
      HelpOption(),
  };
  const auto plain = [&](const std::string& name) { done += "(" + name + ")"; };
  ReadArguments(table, kNewer, {"-a", "x", "--b=1", "--B", "2", "y"}, plain);
  EXPECT_EQ(done, "a(x)b1b2(y)");

  done.clear();
  EXPECT_THROW(ReadArguments(table, kNewer, {"-a", "-z", "-a"}, plain), UsageError);
  EXPECT_EQ(done, "a");
  done.clear();
  EXPECT_THROW(ReadArguments(table, kNewer, {"-a", "--help", "-a", "-z"}, plain), UsageRequest);
  EXPECT_EQ(done, "a");
  EXPECT_THROW(ReadArguments(table, kNewer, {}, plain), UsageRequest);
}

}  // namespace
}  // namespace vexlume
