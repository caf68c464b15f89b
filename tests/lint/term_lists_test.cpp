/*
 * Tests the word lists built from a school name and from extra terms. Both are cleaned of
 * surrounding blanks and composed to whole syllables first, and the school variants are then
 * passed in so that extra terms already covered by them are left out.
 */
#include "lint/term_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::lint {
namespace {

using Terms = std::vector<std::string>;

TEST(TermListsTest, TrimBlanksRemovesOnlyTheSevenBlanks) {
  // Blanks inside the text stay, and other white space such as the vertical tab or U+2003 even
  // shields what lies behind it from trimming.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } const kCases[] = {
      {"all seven", "\t\n\r \u00A0\u3000\uFEFF가 나\uFEFF\u3000\u00A0 \r\n\t", "가 나"},
      {"vertical tab and form feed stay", "\v가\f", "\v가\f"},
      {"other spaces stay", "\u2003가\u2028", "\u2003가\u2028"},
      {"only blanks", " \u3000 ", ""},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_blanks(c.text), c.expected);
  }
}

TEST(TermListsTest, SchoolNameVariants) {
  // The variants run from long to short. A stem of one syllable loses its shortest form, so 대고
  // itself is missing from its own list, and a name of one character gives no variants.
  struct Case {
    const char* name;
    std::string school;
    Terms expected;
  } const kCases[] = {
      {"full name", "서울고등학교", {"서울고등학교", "서울고교", "서울고"}},
      {"girls' school in full",
       "서울여자고등학교",
       {"서울여자고등학교", "서울여자고교", "서울여자고", "서울여고"}},
      {"girls' school short",
       "서울여고",
       {"서울여자고등학교", "서울여고등학교", "서울여고교", "서울여자고", "서울여고"}},
      {"one-syllable stem", "대고", {"대고등학교", "대고교"}},
      {"no suffix, two syllables", "한빛", {"한빛"}},
      {"no suffix, one syllable", "한", {}},
      {"Latin letter", "A", {}},
      {"a suffix alone", "고등학교", {"고등학교"}},
      {"blanks and byte-order mark around",
       " \uFEFF서울고등학교\u3000",
       {"서울고등학교", "서울고교", "서울고"}},
      {"decomposed jamo",
       "\u1109\u1165\u110B\u116E\u11AF\u1100\u1169\u1103\u1173\u11BC\u1112\u1161\u11A8\u1100"
       "\u116D",
       {"서울고등학교", "서울고교", "서울고"}},
      {"blank", " \t ", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(school_name_variants(c.school), c.expected);
  }
}

TEST(TermListsTest, ExtraTermsCleanedOrderedAndDeduplicated) {
  const Terms school = school_name_variants("서울고등학교");
  // The single syllable is too short once trimmed, 서울고 is already a school variant and the repeat
  // is dropped. Longer terms come first.
  EXPECT_EQ(extra_term_list({"가나다", " 가 ", "서울고", "AB", "가나다"}, school),
            (Terms{"가나다", "AB"}));
  // Length is counted in characters, not bytes, so these four tie and fall back to code order.
  // Case is kept apart: AB and ab both stay.
  EXPECT_EQ(extra_term_list({"ab", "가나", "AB", "나가", "  "}, {}),
            (Terms{"AB", "ab", "가나", "나가"}));
  // Normalised before the comparison with the school variants.
  EXPECT_EQ(extra_term_list({"\u1109\u1165\u110B\u116E\u11AF\u1100\u1169"}, school), Terms{});
}

}  // namespace
}  // namespace mireudam::lint
