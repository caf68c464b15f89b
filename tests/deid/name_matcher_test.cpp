/*
 * Checks how weighted patterns become one matcher and how that matcher finds names that are still
 * in a text. Patterns are ordered by weight and then by bytes, repeats are dropped, and the
 * earliest alternative wins at a given place. The search for unmasked names folds both names and
 * text, then maps each hit back so that the caller sees the piece as it was written.
 */
#include "deid/name_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deid/name_rules.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

// Every match of the matcher in `text`, as matched texts.
Strings all_matches(const NameMatcher& matcher, std::string_view text) {
  Strings found;
  // Each search resumes at the end of the last match, so matches do not overlap. The loop relies
  // on matches not being empty, or it would stay at the same offset.
  for (std::size_t from = 0;;) {
    const auto match = matcher.find(text, from);
    if (!match) break;
    found.emplace_back(text.substr(match->first, match->second - match->first));
    from = match->second;
  }
  return found;
}

TEST(NameRegexAlternationTest, NoEntriesGiveNoMatcherAndNoError) {
  // The result has two layers: the outer one tells of an error, and an empty inner one means there
  // is nothing to match. Callers have to test both before they dereference.
  auto matcher = name_regex_alternation({});
  ASSERT_TRUE(matcher);
  EXPECT_FALSE(matcher->has_value());
}

TEST(NameRegexAlternationTest, OrdersLongestFirstAndDropsRepeats) {
  auto matcher = name_regex_alternation({{3, "김철수"}, {2, "철수"}, {3, "김철수"}});
  ASSERT_TRUE(matcher && *matcher);
  // A longer term wins over its part at the same place.
  EXPECT_EQ(all_matches(**matcher, "김철수 철수"), (Strings{"김철수", "철수"}));

  // Equal weights: byte order of the patterns decides, so 「ab」 comes before 「abc」 when both
  // weigh the same and the earlier alternative wins.
  auto tie = name_regex_alternation({{2, "abc"}, {2, "ab"}});
  ASSERT_TRUE(tie && *tie);
  EXPECT_EQ(all_matches(**tie, "abc"), (Strings{"ab"}));
}

TEST(NameRegexAlternationTest, MatchesCaseInsensitively) {
  // The lower-case term without separators matches across the space and the hyphen, and the full
  // stop after the name stays outside the match.
  auto matcher = name_regex_alternation({{9, separated_term_pattern("kimchulsu")}});
  ASSERT_TRUE(matcher && *matcher);
  EXPECT_EQ(all_matches(**matcher, "by KIM Chul-Su."), (Strings{"KIM Chul-Su"}));
}

TEST(NameRegexAlternationTest, TooLargeAPatternGivesTheRuleErrorWithTheDistinctCount) {
  std::vector<WeightedPattern> patterns;
  for (int i = 0; i < 200; ++i) {
    const std::string term = "가나다라마" + std::to_string(i);
    patterns.push_back({6, separated_term_pattern(term)});
  }
  patterns.push_back(patterns.front());  // a repeat is not counted
  // The `detail` overload takes the size limit as an argument, so 64 << 10 = 65536 can force the
  // failure with a short list. Of the 201 entries 200 are distinct, and that is the number in the
  // message.
  auto matcher = detail::name_regex_alternation(patterns, 64 << 10);
  ASSERT_FALSE(matcher);
  EXPECT_EQ(matcher.error().kind, MaskError::Kind::kRule);
  EXPECT_EQ(matcher.error().message,
            "이름 가리기 규칙(200개 항목)을 만들 수 없어 보내지 않았습니다.");
  // The same list fits the real limits.
  EXPECT_TRUE(name_regex_alternation(patterns));
}

TEST(FindUnmaskedNamesTest, FindsFoldedNamesAndMapsThemBackIntoTheText) {
  struct Case {
    const char* name;
    std::string text;
    Strings pieces;
  };
  // A name written with a hyphen is reported even right after a letter. One written with a space
  // is let go there, because 반장김 철수 may be two separate words, and is reported when a space comes
  // before it.
  const Case kCases[] = {
      {"plain", "김철수가 왔다", {"김철수"}},
      {"separated without space", "가김-철수", {"김-철수"}},
      {"spaced after a letter is let go", "반장김 철수", {}},
      {"spaced after a space", "반장 김 철수", {"김 철수"}},
      {"every occurrence", "김철수, 김.철.수", {"김철수", "김.철.수"}},
      {"latin in any case", "KIM chul-su", {"KIM chul-su"}},
      {"nothing", "학생A가 왔다", {}},
  };
  // The last two names fold to nothing. They have to be skipped, since an empty pattern would
  // match everywhere.
  const Strings names{"김철수", "Kim Chulsu", "...", ""};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto pieces = find_unmasked_names(c.text, names);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(*pieces, c.pieces);
  }
  auto none = find_unmasked_names("김철수", Strings{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FoldedTermPatternsTest, SkipsNamesThatFoldToNothing) {
  // Weights count the characters left after folding, so 김 철 weighs 2 and not 3, and its pattern
  // equals that of 김철.
  const auto patterns = folded_term_patterns({"Kim", "--", "김 철"});
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0].weight, 3u);
  EXPECT_EQ(patterns[1].weight, 2u);
  EXPECT_EQ(patterns[1].pattern, separated_term_pattern("김철"));
}

}  // namespace
}  // namespace mireudam::deid
