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
}

}  // namespace
}  // namespace mireudam::text
