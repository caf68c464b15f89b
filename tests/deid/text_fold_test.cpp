/*
 * Pins how text is prepared before names are masked: one function cleans and composes it, a second
 * reduces it to lower-cased letters and digits, and a third turns a match in the reduced form back
 * into a byte range. The offsets count bytes of the normalised text, not of the input, so a caller
 * has to cut from what normalize_for_masking returns. Tables check the first two functions, one
 * worked text the third.
 */
#include "deid/text_fold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mireudam::deid {
namespace {

TEST(NormalizeForMaskingTest, RemovesInvisiblesTurnsSpacesToOneSpaceAndComposes) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Spaces are swapped one for one and not collapsed, so two U+3000 give two plain spaces, while
  // tab, CR and LF stay. Composition is canonical only: e with U+0301 becomes U+00E9, but a
  // full-width letter keeps its form.
  const Case kCases[] = {
      {"zero-width space", "김\u200B철수", "김철수"},
      {"soft hyphen", "김철\u00AD수", "김철수"},
      {"joiners, marks, word joiner, bom", "\uFEFF김\u200D철\u200E수\u2060", "김철수"},
      {"variation selectors", "A\uFE0F\U000E0100B", "AB"},
      {"hangul fillers", "\u115F\u1160김\u3164\uFFA0", "김"},
      {"scrub markers", "\uE000김\uE001철수", "김철수"},
      {"no-break space", "김\u00A0철수", "김 철수"},
      {"ideographic spaces stay two", "김\u3000\u3000철수", "김  철수"},
      {"en and em space", "a\u2002b\u2003c", "a b c"},
      {"tabs and line breaks stay", "김\t철\n수\r\n", "김\t철\n수\r\n"},
      {"conjoining jamo compose", "\u1100\u1175", "기"},
      {"combining accent composes", "e\u0301", "\u00E9"},
      {"syllable and trailing jamo compose", "가\u11A8 학생", "각 학생"},
      {"accent composes between quotes and dashes", "\u201Ce\u0301\u2014\u00B7\u201D",
       "\u201C\u00E9\u2014\u00B7\u201D"},
      {"compatibility forms stay", "ㄱＡ①", "ㄱＡ①"},
      {"invalid bytes become replacement",
       "a\xFF"
       "b",
       "a\uFFFDb"},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_for_masking(c.input), c.expected);
    // The left-over check searches a normalised text as it is: normalising again changes nothing.
    EXPECT_EQ(normalize_for_masking(c.expected), c.expected);
  }
}

TEST(FoldForMatchTest, KeepsLettersAndDigitsLowerCasedWithOffsetsIntoTheNormalisedText) {
  struct Case {
    const char* name;
    std::string input;
    std::string folded;
    std::vector<std::uint64_t> offsets;
  };
  // There is one offset per folded character, not per byte. U+0130 takes two bytes and lowers to
  // two characters, so both point at 0 and the x after it at 2.
  const Case kCases[] = {
      {"latin name with separators", "Kim Chul-Su", "kimchulsu", {0, 1, 2, 4, 5, 6, 7, 9, 10}},
      {"hangul with a space", "김 철수", "김철수", {0, 4, 7}},
      {"offsets after removed characters", "김\u200B철수", "김철수", {0, 3, 6}},
      {"punctuation only", " .,-!? ", "", {}},
      {"dotted capital I lowers to two characters", "\u0130x", "i\u0307x", {0, 0, 2}},
      {"full-width stays full-width", "ＫＩＭ", "ｋｉｍ", {0, 3, 6}},
      {"digits and numbers kept", "1반②", "1반②", {0, 1, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FoldedText folded = fold_for_match(c.input);
    EXPECT_EQ(folded.folded, c.folded);
    EXPECT_EQ(folded.offsets, c.offsets);
  }
}

TEST(FoldForMatchTest, FoldedMatchMapsBackOverTheSeparatorsInside) {
  const std::string text = "김 철수";
  const std::string normalized = normalize_for_masking(text);
  const FoldedText folded = fold_for_match(text);
  // 「철수」 is characters 1..2, 「김철수」 0..2.
  EXPECT_EQ(folded_span(folded, normalized, 1, 2), (std::pair<std::size_t, std::size_t>{4, 10}));
  // 수 starts at byte 7 and takes three, so the exclusive end is 10 and the space at byte 3 falls
  // inside the span.
  EXPECT_EQ(folded_span(folded, normalized, 0, 2), (std::pair<std::size_t, std::size_t>{0, 10}));
}

}  // namespace
}  // namespace mireudam::deid
