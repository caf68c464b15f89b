#include "text/text_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::text {
namespace {

using Words = std::vector<std::string>;

TEST(TextCompareTest, FoldKeepsLettersAndDigitsInLowerCase) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case kCases[] = {
      {" A-b, 3! ", "ab3"},
      {"", ""},
      {"①", "①"},                             // category No stays
      {"Ⅻ장", "ⅻ장"},                         // Nl, lower-cased per character
      {"학급·회의「발표」", "학급회의발표"},  // punctuation vanishes
      {"Ａ１", "ａ１"},                       // no width folding
      {"\u0130x", "i\u0307x"},                // full mapping of one character into two
      {"ㄱ\u1100é", "ㄱ\u1100é"},             // jamo and accented letters are alphabetic
      {"a\xff"
       "b",
       "ab"},  // invalid bytes are no letter
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fold_for_compare(c.text), c.folded);
  }
}

TEST(TextCompareTest, WordRunsCutWhereTheScriptChanges) {
  struct Case {
    const char* text;
    Words tokens;
  };
  const Case kCases[] = {
      {"AI활용 3회!", {"AI", "활용", "3", "회"}},
      {"2학년", {"2", "학년"}},
      {"…!? ·", {}},
      {"café의 ｐｐｔ", {"caf", "의"}},  // non-ASCII letters only end runs
      {"ㄱ가", {"가"}},                  // a lone jamo is no syllable
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(word_runs(c.text), c.tokens);
  }
}

TEST(TextCompareTest, JamoDecomposition) {
  EXPECT_EQ(decompose_jamo("만듦 a"), "\u1106\u1161\u11AB\u1103\u1173\u11B1 a");
  EXPECT_EQ(decompose_jamo("가힣"), "\u1100\u1161\u1112\u1175\u11C2");
  EXPECT_EQ(decompose_jamo(""), "");
}

TEST(TextCompareTest, SplitWordsCutsAtTheListedSpacesAndTrimsEnds) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case kCases[] = {
      {"  「학급」 회의에서,\t발표함. ", {"학급", "회의에서", "발표함"}},
      {"a\u00A0b\u3000c\u2028d\u2029e\vf\fg\rh\ni", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"a\u2003b", {"a\u2003b"}},  // an em space is not a break
      {"(3·1)운동 -- ...", {"3·1)운동"}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_words(c.text), c.words);
  }
}

TEST(TextCompareTest, ShinglesAreFourCharacterWindowsOfTheFold) {
  EXPECT_TRUE(char_ngram_set(" .,").empty());
  EXPECT_EQ(char_ngram_set("A b"), (ShingleSet{"ab"}));
  EXPECT_EQ(char_ngram_set("학급 회의"), (ShingleSet{"학급회의"}));
  EXPECT_EQ(char_ngram_set("학급회의록!"), (ShingleSet{"학급회의", "급회의록"}));
  EXPECT_EQ(char_ngram_set("aaaaaa"), (ShingleSet{"aaaa"}));
  // A character beyond U+FFFF makes each window it is in a text piece, and only those.
  EXPECT_EQ(char_ngram_set("가𠀀나 다라마"), (ShingleSet{"가𠀀나다", "𠀀나다라", "나다라마"}));
  EXPECT_EQ(char_ngram_set("Ab가𝐀"), (ShingleSet{"ab가𝐀"}));
}

// Pieces of Korean and Latin text are held as numbers and the rest as texts; either way two
// pieces meet exactly when their texts are equal.
TEST(TextCompareTest, ShingleSetsCountSharedPiecesExactly) {
  struct Case {
    const char* name;
    Words a;
    Words b;
    std::size_t shared;
  };
  const Case kCases[] = {
      {"windows", {"학급회의", "급회의록"}, {"급회의록", "회의록을"}, 1},
      {"repeats count once", {"aaaa", "aaaa", "bbbb"}, {"aaaa"}, 1},
      {"shorter pieces are other pieces",
       {"ab", "abc"},
       {"abab", "xabc", std::string("\0ab", 3)},
       0},
      {"beyond U+FFFF", {"𠀀𠀁𠀂𠀃", "가나다라", "𝐀bcd"}, {"𝐀bcd", "𠀀𠀁𠀂𠀃", "가나다라"}, 3},
      {"beyond U+FFFF against its low bits", {"\U00010041bcd"}, {"Abcd"}, 0},
      {"invalid bytes are not U+FFFD",
       {"\xff",
        "a\xff"
        "bc"},
       {"\uFFFD", "a\uFFFDbc"},
       0},
      {"five characters", {"가나다라마"}, {"가나다라", "가나다라마"}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ShingleSet a(c.a);
    const ShingleSet b(c.b);
    EXPECT_EQ(a.shared_with(b), c.shared);
    EXPECT_EQ(b.shared_with(a), c.shared);
    EXPECT_EQ(a == b, c.shared == a.size() && c.shared == b.size());
  }
}

TEST(TextCompareTest, OverlapTableCountsAsEachSetAlone) {
  const Words texts = {
      "학급 회의에서 친구들의 의견을 정리함.",
      "회의에서 의견을 정리하고 발표함.",
      "aaaaaaaa",
      "𠀀𠀁𠀂𠀃𠀄 학급 회의",
      "가",
      "",
      "Science Fair 과학 탐구 발표회",
  };
  std::vector<ShingleSet> sets;
  for (const std::string& text : texts) sets.push_back(char_ngram_set(text));
  std::vector<const ShingleSet*> pointers;
  for (const ShingleSet& set : sets) pointers.push_back(&set);
  const ShingleOverlap overlap(pointers);
  std::vector<std::size_t> shared;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const ShingleSet other = char_ngram_set(text + " 의견을 정리");
    overlap.shared_with(other, shared);
    ASSERT_EQ(shared.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(shared[i], sets[i].shared_with(other));
  }
  ShingleOverlap({}).shared_with(sets[0], shared);
  EXPECT_TRUE(shared.empty());
}

}  // namespace
}  // namespace mireudam::text
