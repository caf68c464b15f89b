/*
 * Checks the rules that decide which forms of a name are searched for and where a hit may begin
 * and end. Names yield a given-name key, a base without its tag and a list of forms, and school
 * names yield their short variants. Boundary checks take byte offsets into UTF-8 text, where a
 * Hangul syllable is three bytes long. Separator patterns are tried through the real matcher,
 * because what matters is what they match.
 */
#include "deid/name_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deid/name_matcher.h"
#include "deid/text_fold.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

TEST(GivenNameKeyTest, FindsTheGivenNameOfKoreanNames) {
  struct Case {
    std::string name;
    std::optional<std::string> key;
  };
  // The keys here are the last two syllables of a name with three or four. 남궁민 therefore gives 궁민,
  // as its first syllable alone counts as the surname. Two-syllable names give no key, since one
  // syllable would match far too much ordinary text.
  const Case kCases[] = {
      {"김철수", "철수"},         {"남궁민수", "민수"},   {"남궁민", "궁민"},
      {"김 철수", "철수"},        {"남궁 민수", "민수"},  {"김·철수", "철수"},
      {"  김철수\u3000", "철수"}, {"김철", std::nullopt}, {"김 철", std::nullopt},
      {"김철수B", std::nullopt},  {"황보석", "보석"},     {"제갈공명", "공명"},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(given_name_key(c.name), c.key);
  }
}

TEST(StripNameSuffixTest, GivesTheHangulBaseOfATaggedName) {
  struct Case {
    std::string name;
    std::optional<std::string> base;
  };
  // A tag has to contain a letter or digit, so a lone full stop is not one. The part before it
  // must be Hangul throughout and longer than one syllable, which rules out A김철수1, 김1철수2 and 김2.
  const Case kCases[] = {
      {"김철수2", "김철수"},      {"김철수B", "김철수"},      {"김철수 (2)", "김철수"},
      {"김 철수 2", "김 철수"},   {"김철수", std::nullopt},   {"김철수.", std::nullopt},
      {"A김철수1", std::nullopt}, {"김1철수2", std::nullopt}, {"김2", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_name_suffix(c.name), c.base);
  }
  // `name_key` also handles a tagged name, for which `given_name_key` alone gives nothing.
  EXPECT_EQ(name_key("김철수B"), "철수");
}

TEST(StudentNameFormsTest, ListsEachFormOnceInFirstSeenOrder) {
  // The order is the name, its base, then the other stored forms. 김철수 is both the base and a
  // stored form and keeps its earlier place.
  EXPECT_EQ(student_name_forms("김철수B", {"이철수", "김철수"}),
            (Strings{"김철수B", "김철수", "이철수"}));
  // Stored forms are neither trimmed nor normalised; the base is.
  EXPECT_EQ(student_name_forms(" 김철수2", {}), (Strings{" 김철수2", "김철수"}));
  // An empty name still yields one empty form, so users of the list must cope with empty terms.
  EXPECT_EQ(student_name_forms("", {}), (Strings{""}));
  PersonTerm person{"s1", "박영희", {"박영희"}};
  EXPECT_EQ(student_name_forms(person), (Strings{"박영희"}));
}

TEST(SchoolNameMaskVariantsTest, GivesTheVariantsLongestFirst) {
  struct Case {
    std::string name;
    Strings variants;
  };
  // Long and short endings are expanded both ways, and 여고 also to 여자고등학교. 한빛여고교 and 한빛여자고 both
  // have five characters, so byte order places them. A bare ending such as 고 has no stem and stays
  // alone, and a blank name gives no variants at all.
  const Case kCases[] = {
      {"한빛고등학교", {"한빛고등학교", "한빛고교", "한빛고"}},
      {"한빛여자고등학교", {"한빛여자고등학교", "한빛여자고교", "한빛여자고", "한빛여고"}},
      {"한빛여고", {"한빛여자고등학교", "한빛여고등학교", "한빛여고교", "한빛여자고", "한빛여고"}},
      {"서고", {"서고등학교", "서고교", "서고"}},
      {"한빛중학교", {"한빛중학교"}},
      {"고등학교", {"고등학교"}},
      {"고", {"고"}},
      {" \u3000 ", {}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(school_name_mask_variants(c.name), c.variants);
  }
}

TEST(SortTermsLongestFirstTest, OrdersByCharacterCountThenBytes) {
  // 가나 has six bytes but counts as two characters, so it sorts after abc and ties with ab, which
  // has the lower first byte. Repeats are kept.
  Strings terms{"b", "가나", "abc", "a", "가나", "ab"};
  sort_terms_longest_first(terms);
  EXPECT_EQ(terms, (Strings{"abc", "ab", "가나", "가나", "a", "b"}));
}

TEST(BoundaryTest, WordStartAcceptsAnythingButALetterBefore) {
  EXPECT_TRUE(word_start_ok("철수", 0));
  EXPECT_TRUE(word_start_ok("1철수", 1));
  EXPECT_TRUE(word_start_ok("(철수", 1));
  EXPECT_TRUE(word_start_ok(" 철수", 1));
  // Offset 3 is the byte after 반, not the third character.
  EXPECT_FALSE(word_start_ok("반철수", 3));
  EXPECT_FALSE(word_start_ok("A철수", 1));
}

TEST(BoundaryTest, WordEndAcceptsEndsSpacesPunctuationAndSuffixes) {
  struct Case {
    std::string after;  // what follows the name 「철수」
    bool particles;
    bool with_titles;
  };
  // A suffix needs only to begin the rest of the text, which is why 가방 passes on the strength of
  // 가. 님 and 씨 pass when the titles are given too. A digit is refused here although it is accepted
  // before a name.
  const Case kCases[] = {
      {"", true, true},      {" 왔다", true, true}, {",", true, true},    {"가", true, true},
      {"가방", true, true},  {"에게", true, true},  {"이랑", true, true}, {"님", false, true},
      {"씨가", false, true}, {"철", false, false},  {"A", false, false},  {"1", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.after);
    const std::string text = "철수" + c.after;
    // The name ends at byte 6, two syllables of three bytes each.
    EXPECT_EQ(word_end_ok(text, 6, {kNameParticles}), c.particles);
    EXPECT_EQ(word_end_ok(text, 6, {kNameParticles, kNameTitles}), c.with_titles);
  }
}

TEST(BoundaryTest, NumberBoundaryRefusesTouchingDigitsOfAnyScript) {
  // The span is always the middle 「123」.
  struct Case {
    std::string before;
    std::string after;
    bool ok;
  };
  // Letters may touch the number but digits may not, and that includes the full-width zero and the
  // superscript two.
  const Case kCases[] = {
      {"", "", true},   {"-", "-", true}, {"a", "b", true},  {" ", " ", true},
      {"9", "", false}, {"", "9", false}, {"０", "", false}, {"", "²", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before + "|" + c.after);
    const std::string text = c.before + "123" + c.after;
    EXPECT_EQ(number_boundary_ok(text, c.before.size(), c.before.size() + 3), c.ok);
  }
}

TEST(SeparatedTermPatternTest, ToleratesSeparatorsBetweenCharactersOnly) {
  EXPECT_EQ(separated_term_pattern(""), "");
  EXPECT_EQ(separated_term_pattern("+"), "\\+");
  EXPECT_EQ(escape_term("a.b-c#d~e&f"), "a\\.b\\-c\\#d\\~e\\&f");

  auto matcher = name_regex_alternation({{3, separated_term_pattern("김철수")}});
  ASSERT_TRUE(matcher && *matcher);
  struct Case {
    std::string text;
    bool whole_match;
  };
  const Case kCases[] = {
      {"김철수", true},         {"김 철수", true},  {"김-철-수", true},
      {"김·철수", true},        {"김.철_수", true}, {"김\u200B철수", true},
      {"김\t철\u3000수", true}, {"김,철수", false}, {"김/철수", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto match = (*matcher)->find(c.text, 0);
    EXPECT_EQ(match && match->first == 0 && match->second == c.text.size(), c.whole_match);
  }
  // Separators at the edges are never part of a match.
  const auto edged = (*matcher)->find("-김철수-", 0);
  ASSERT_TRUE(edged);
  // The match covers the nine bytes of the name, from 1 up to 10, without the hyphens around it.
  EXPECT_EQ(*edged, (std::pair<std::size_t, std::size_t>{1, 10}));
}

TEST(SeparatedTermPatternTest, NormalisedFormMatchesTheSameOnNormalisedText) {
  auto full = name_regex_alternation({{3, separated_term_pattern("김철수")}});
  auto narrow = name_regex_alternation({{3, normalized_separated_term_pattern("김철수")}});
  ASSERT_TRUE(full && *full && narrow && *narrow);
  const char* kTexts[] = {
      "김 철수",   "김\u00A0철\u3000수", "김\u200B\u00AD철수", "김\t\n철\u2028수",
      "김·철・수", "김‧철･수",           "김.-_철수",          "김,철수"};
  for (const char* raw : kTexts) {
    SCOPED_TRACE(raw);
    // The narrow pattern is compared on normalised text only, so the raw text has to go through
    // this step first. For the comma case both sides find nothing, which also counts as equal.
    const std::string text = normalize_for_masking(raw);
    EXPECT_EQ((*full)->find(text, 0), (*narrow)->find(text, 0));
  }
}

}  // namespace
}  // namespace mireudam::deid
