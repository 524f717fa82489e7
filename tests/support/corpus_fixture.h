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
  explicit CorpusFormatTest(std::string format) : format_(std::move(format)) {}

  void SetUp() override {
    const auto directory = CorpusDirectory();
    if (!directory) {
      GTEST_SKIP() << "no corpus at " << VEXLUME_CORPUS;
    }
    for (const CorpusEntry& entry : ReadCorpusManifest(*directory))
      if (entry.format == format_) entries_.push_back(entry);
    ASSERT_FALSE(entries_.empty());
  }

  std::vector<CorpusEntry> entries_;

 private:
  std::string format_;
};

}  // namespace vexlume::test
