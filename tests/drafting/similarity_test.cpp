/*
 * Pins the measures behind the similarity findings: the overlap of two shingle sets, the longest
 * run of characters two texts share, and the words that open or close several sentences. The first
 * two yield plain numbers. The last one groups sentences by first or last word and then turns the
 * groups that pass its limits into a message and a list of terms.
 */
#include "drafting/checks/internal/similarity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::ai::checks {
namespace {

using Words = std::vector<std::string>;

// Shared elements divided by all distinct ones: {a,b,c} and {b,c,d} share 2 of 4, so 0.5. Two
// empty sets give 0 and not a division by zero.
TEST(SimilarityTest, Jaccard) {
  struct Case {
    const char* name;
    text::ShingleSet a;
    text::ShingleSet b;
    double value;
  };
  const Case kCases[] = {
      {"both empty", {}, {}, 0.0},
      {"one empty", {"a"}, {}, 0.0},
      {"equal", {"a", "b"}, {"b", "a"}, 1.0},
      {"half", {"a", "b", "c"}, {"b", "c", "d"}, 0.5},
      {"small in large", {"a"}, {"a", "b", "c", "d"}, 0.25},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(jaccard(c.a, c.b), c.value);
    // Swapping the sets must not change the value.
    EXPECT_DOUBLE_EQ(jaccard(c.b, c.a), c.value);
  }
}

// Counts characters, not bytes: 나다 takes six bytes in UTF-8 and gives 2. Where several runs match,
// the longest wins, so 학급회의 (4) beats 회의록 (3).
TEST(SimilarityTest, LongestCommonRunCountsCharacters) {
  EXPECT_EQ(longest_common_run("가나다라", "나다"), 2u);
  EXPECT_EQ(longest_common_run("abc", "xyz"), 0u);
  EXPECT_EQ(longest_common_run("", "a"), 0u);
  EXPECT_EQ(longest_common_run("a", ""), 0u);
  EXPECT_EQ(longest_common_run("xx학급회의록", "회의록을 학급회의"), 4u);
  EXPECT_EQ(longest_common_run("aaaa", "aa"), 2u);
}

// Two sentences are enough for an opening word, but a closing word needs three. Numbers count from
// 1, and the full stop is not part of the word.
TEST(SimilarityTest, RepeatedStructureMessage) {
  const Words sentences = {"학급 회의를 이끎.", "친구를 도와주는 모습을 보임.",
                           "학급 행사에서 사회를 맡음.", "어려운 일에 앞장서는 모습을 보임.",
                           "끝까지 책임지는 자세를 보임."};
  const auto found = repeated_structure(sentences);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->message,
            "문장 구조가 되풀이됩니다: 시작 어절 「학급」(1, 3번), 끝 어절 「보임」(2, 4, 5번). "
            "문장의 시작과 끝을 다르게 쓰세요.");
  EXPECT_EQ(found->terms, (Words{"학급", "보임"}));
}

TEST(SimilarityTest, RepeatedStructureGroups) {
  struct Case {
    const char* name;
    Words sentences;
    std::optional<Words> terms;
    const char* parts = "";
  };
  // Words are compared whole and without punctuation, and an opening of one character is ignored.
  // A sentence without words still takes up a number, so the two after "…" are 2 and 3.
  const Case kCases[] = {
      {"two closings are not enough", {"가끔 보임", "자주 보임"}, std::nullopt},
      {"one-character opening", {"또 발표함", "또 질문함"}, std::nullopt},
      {"a wordless sentence keeps its number",
       {"…", "활동에서 a", "활동에서, b"},
       Words{"활동에서"},
       "시작 어절 「활동에서」(2, 3번)"},
      {"a longer word differs", {"활동에서 a", "활동에서는 b"}, std::nullopt},
      {"opening and closing word once",
       {"보임 a 보임", "보임 b 보임", "c 보임"},
       Words{"보임"},
       "시작 어절 「보임」(1, 2번), 끝 어절 「보임」(1, 2, 3번)"},
      {"no sentences", {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = repeated_structure(c.sentences);
    ASSERT_EQ(found.has_value(), c.terms.has_value());
    if (!found) continue;
    EXPECT_EQ(found->terms, *c.terms);
    // A word that both opens and closes sentences appears in both parts of the message but once in
    // the terms.
    EXPECT_EQ(found->message, std::string("문장 구조가 되풀이됩니다: ") + c.parts +
                                  ". 문장의 시작과 끝을 다르게 쓰세요.");
  }
}

// Two closings already form a group here, so the minimum of three is applied later, by
// repeated_structure(). The empty second sentence still counts, which makes the last one number 4.
TEST(SimilarityTest, StructureKeysOfTheLastWord) {
  EXPECT_EQ(sentence_structure_keys({"a 보임.", "", "b 함", "c 보임"}, WordPlace::kLast),
            (std::vector<StructureGroup>{{"보임", {1, 4}}}));
}

}  // namespace
}  // namespace mireudam::ai::checks
