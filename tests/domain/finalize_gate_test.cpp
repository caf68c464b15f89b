/*
 * Checks two text helpers against tables of input and expected output: numbers grouped in threes
 * by commas, and sentences trimmed and then cut to 40 characters.
 */
#include "domain/finalize_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace mireudam::domain {
namespace {

TEST(FinalizeGateTest, FormatThousands) {
  // The last row is 2^64 - 1, the largest value the parameter type can hold.
  const struct {
    std::uint64_t number;
    const char* text;
  } kCases[] = {{0, "0"},
                {900, "900"},
                {1000, "1,000"},
                {1500, "1,500"},
                {12345, "12,345"},
                {123456, "123,456"},
                {1234567, "1,234,567"},
                {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(format_thousands(c.number), c.text);
  }
}

TEST(FinalizeGateTest, ClipSentence) {
  const std::string forty(40, 'a');
  // The third sentence has 13 + 28 = 41 characters but 97 bytes; it keeps 13 + 27, and the
  // ellipsis is added on top of those 40. The last one has 43 characters with its white space and
  // would be cut if the trim came after the count.
  const struct {
    const char* name;
    std::string sentence;
    std::string clipped;
  } kCases[] = {
      {"40 characters stay", forty, forty},
      {"41 characters are cut to 40", forty + "b", forty + "…"},
      {"characters, not bytes",
       std::string(13, 'x') + "가나다라마바사아자차카타파하가나다라마바사아자차카타파하",
       std::string(13, 'x') + "가나다라마바사아자차카타파하가나다라마바사아자차카타파…"},
      {"trimmed first", " \u3000" + forty + "\n", forty},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_sentence(c.sentence), c.clipped);
  }
}

}  // namespace
}  // namespace mireudam::domain
