// The two walks over a page's text lines: short Hangul words near the top and the lines holding
// real text.
#include "scan/fields/word_walks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace mireudam::scan {
namespace {

TEST(WordWalksTest, ShortTopWordsHoldOneToThreeSyllablesAboveThreeTenths) {
  // Page height 1000: the limit is y < 300.
  const std::vector<TextLine> lines = {
      {{{"김", 0, 10, 10, 10}, {"홍길동", 20, 10, 30, 10}, {"남궁민수", 60, 10, 40, 10}}},
      {{{"(가)", 0, 299, 10, 10}, {"AB", 20, 100, 10, 10}, {"이름", 40, 300, 10, 10}}},
  };
  const std::vector<ocr::Box> boxes = short_top_words(lines, 1000);
  EXPECT_EQ(boxes, (std::vector<ocr::Box>{{0, 10, 10, 10}, {20, 10, 30, 10}, {0, 299, 10, 10}}));
  EXPECT_TRUE(short_top_words({}, 1000).empty());
}

TEST(WordWalksTest, TextLinesHoldMoreThanThreeLettersDigitsOrSyllables) {
  const std::vector<TextLine> lines = {
      {{{"가나다", 0, 0, 1, 1}}},                         // 3: not enough
      {{{"가나", 0, 0, 1, 1}, {"다라", 2, 0, 1, 1}}},     // 4 over two words
      {{{"1234", 0, 0, 1, 1}}},                           // ASCII digits
      {{{"ｘ１２３", 0, 0, 1, 1}}},                       // full-width digits only: 3
      {{{"１２３ab", 0, 0, 1, 1}}},                       // 3 full-width digits and 2 letters
      {{{"ㄱㄴㄷㄹ", 0, 0, 1, 1}, {"--!?", 2, 0, 1, 1}}},  // loose jamo and punctuation
      {},
  };
  EXPECT_EQ(next_text_line(lines, 0, lines.size()), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(next_text_line(lines, 2, 3), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(next_text_line(lines, 5, 100).empty());
}

}  // namespace
}  // namespace mireudam::scan
