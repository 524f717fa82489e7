// A test over the corpus files of one format, skipped where there is no corpus.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/corpus.h"

namespace vexlume::test {

class CorpusFormatTest : public testing::Test {
 protected:
  explicit CorpusFormatTest(std::string format) : Format_(std::move(format)) {}

  void SetUp() override {
    const auto directory = CorpusDirectory();
    if (!directory) {
      GTEST_SKIP() << "no corpus at " << VEXLUME_CORPUS;
    }
    for (const CorpusEntry& entry : ReadCorpusManifest(*directory))
      if (entry.Format == Format_) Entries_.push_back(entry);
    ASSERT_FALSE(Entries_.empty());
  }

  std::vector<CorpusEntry> Entries_;

 private:
  std::string Format_;
};

}  // namespace vexlume::test
