/*
 * Runs is_valid_record_id over a table of accepted and refused ids, and names the failing row
 * through its trace.
 */
#include "storage/record_id.h"

#include <gtest/gtest.h>

#include <string>

namespace mireudam::storage {
namespace {

TEST(RecordIdTest, Rule) {
  // Six characters that cover each allowed kind plus 58 more make 64, the longest id accepted; one
  // further "x" gives the refused 65.
  const std::string kLongest = "Az09_-" + std::string(58, 'x');
  struct Case {
    const char* name;
    std::string id;
    bool valid;
  };
  const Case kCases[] = {
      {"64 characters", kLongest, true},
      {"ULID", "01JN7G1C3V000G40R40M30E209", true},
      {"single character", "a", true},
      {"65 characters", kLongest + "x", false},
      {"empty", "", false},
      {"point", ".", false},
      {"dot-dot", "..", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"space", "a b", false},
      {"Hangul", "학생", false},
      {"NUL inside", std::string("a\0b", 3), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_record_id(c.id), c.valid);
  }
}

}  // namespace
}  // namespace mireudam::storage
