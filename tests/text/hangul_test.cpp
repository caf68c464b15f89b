/*
 * Checks the arithmetic that splits a Hangul syllable into the indexes of its initial, medial and
 * final letters. A table compares both ends of the syllable range, their outer neighbours and some
 * chosen finals with literal indexes, and a second test walks the whole range and puts the
 * syllables together again from their parts. The table is needed beside the walk because it also
 * covers characters that are no syllable and ties the named final constants to real syllables.
 */
#include "text/hangul.h"

#include <gtest/gtest.h>

namespace mireudam::text {
namespace {

TEST(HangulTest, SyllableRangeAndLetterParts) {
  struct Case {
    const char* name;
    char32_t c;
    bool syllable;
    HangulParts parts;  // only for a syllable
  };
  const Case kCases[] = {
      {"가, the first syllable", U'가', true, {0, 0, 0}},
      {"힣, the last syllable", U'힣', true, {18, 20, 27}},
      {"one below 가", U'\uABFF', false, {}},
      {"one above 힣", U'\uD7A4', false, {}},
      {"compatibility jamo ㄱ", U'ㄱ', false, {}},
      {"conjoining jamo", U'\u1100', false, {}},
      {"ASCII", U'a', false, {}},
      {"no final consonant", U'하', true, {18, 0, 0}},
      {"final ㄱ", U'각', true, {0, 0, 1}},
      {"final ㄹ", U'길', true, {0, 20, kFinalRieul}},
      {"final ㄻ", U'삶', true, {9, 0, kFinalRieulMieum}},
      {"final ㅁ", U'함', true, {18, 0, kFinalMieum}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_hangul_syllable(c.c), c.syllable);
    // A character outside the range has no parts to compare, so hangul_parts is not called for it
    // here.
    if (!c.syllable) continue;
    const HangulParts parts = hangul_parts(c.c);
    EXPECT_EQ(parts.initial, c.parts.initial);
    EXPECT_EQ(parts.medial, c.parts.medial);
    EXPECT_EQ(parts.final_consonant, c.parts.final_consonant);
    EXPECT_EQ(final_consonant_index(c.c), c.parts.final_consonant);
  }
}

TEST(HangulTest, PartsRebuildEverySyllable) {
  for (char32_t c = kFirstHangulSyllable; c <= kLastHangulSyllable; ++c) {
    const HangulParts parts = hangul_parts(c);
    // The bounds matter beside the rebuilding below: initial 0 with medial 21 would give the same
    // number as initial 1 with medial 0.
    ASSERT_TRUE(parts.initial >= 0 && parts.initial < 19) << static_cast<unsigned>(c);
    ASSERT_TRUE(parts.medial >= 0 && parts.medial < 21) << static_cast<unsigned>(c);
    ASSERT_TRUE(parts.final_consonant >= 0 && parts.final_consonant < 28)
        << static_cast<unsigned>(c);
    // There are 21 medials and 28 finals, where final 0 means none. For 힣 this is (18 * 21 + 20) *
    // 28 + 27 = 11171 above 가, which is U+D7A3.
    const auto rebuilt = static_cast<char32_t>(
        kFirstHangulSyllable + (parts.initial * 21 + parts.medial) * 28 + parts.final_consonant);
    ASSERT_EQ(rebuilt, c);
  }
}

}  // namespace
}  // namespace mireudam::text
