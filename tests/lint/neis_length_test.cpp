/*
 * Checks the character and byte counts that the length function gives for a text. One set of cases
 * comes from the shared golden data, and the others are written here for line breaks, a full
 * 500-syllable text and invalid UTF-8.
 */
#include "lint/neis_length.h"

#include <gtest/gtest.h>

#include <string>

#include "golden_fixture.h"

namespace mireudam::lint {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(NeisLengthTest, SharedCasesMatchThePage) {
  for (const auto& c : testing::golden()["neis"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const NeisLength expected{c["chars"].get<std::uint64_t>(), c["bytes"].get<std::uint64_t>()};
    EXPECT_EQ(neis_length(c["text"].get<std::string>()), expected);
  }
}

// A Hangul syllable takes three bytes, so 500 of them make 1500. A line break adds one character
// and one byte whether it is LF or CR LF, so the pair must be counted as a single unit.
TEST(NeisLengthTest, FiveHundredSyllablesFillTheLimit) {
  const std::string text = repeat("가", 500);
  EXPECT_EQ(neis_length(text), (NeisLength{500, 1500}));
  EXPECT_EQ(neis_length(text + "\n"), (NeisLength{501, 1501}));
  EXPECT_EQ(neis_length(text + "\r\n"), (NeisLength{501, 1501}));
}

TEST(NeisLengthTest, InvalidBytesCountAsReplacementCharacters) {
  // An invalid sequence counts as one character of three bytes, the size of U+FFFD in UTF-8. In
  // the first case that gives 1 + 3 + 1 = 5 bytes for three characters. The literals are split
  // before a letter such as b because a hex escape would otherwise swallow it as another digit.
  struct Case {
    const char* name;
    std::string text;
    NeisLength expected;
  } const kCases[] = {
      {"lone continuation byte",
       "a\x80"
       "b",
       {3, 5}},
      {"two stray bytes are two characters", "\xFF\xFE", {2, 6}},
      {"truncated syllable is one maximal sequence", "\xEA\xB0", {1, 3}},
      {"truncated syllable before a letter",
       "\xEA\xB0"
       "A",
       {2, 4}},
      {"surrogate encoding is three sequences", "\xED\xA0\x80", {3, 9}},
      {"overlong slash is two sequences", "\xC0\xAF", {2, 6}},
      {"CR before an invalid byte", "\r\x80", {2, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(neis_length(c.text), c.expected);
  }
}

}  // namespace
}  // namespace mireudam::lint
