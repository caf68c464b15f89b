// Columns of short Hangul words without a ruled table: words stacked into cells, label columns
// and free columns, and the words under each label for the scan session's name search.
#include "scan/fields/name_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::scan {
namespace {

using ocr::Box;
using ocr::OcrWord;

// Checks how loose words become name columns and how words are picked from under labels. Words are
// first stacked into cells by vertical gap and sideways overlap, then whole columns are sought
// below labels and in free space, and last the raw words under each label are collected. The
// helpers build words and labels of fixed sizes, so each expected result follows from a few pixel
// distances.
std::vector<std::string> texts_of(const std::vector<NameCell>& cells) {
  std::vector<std::string> out;
  for (const NameCell& cell : cells) out.push_back(cell.text);
  return out;
}

// The same string serves as the word's text and as its Hangul key. Width is fixed at 20, so two
// candidates overlap sideways when their x values differ by less than 20.
ColumnCandidate candidate(const std::string& hangul, float y, float x = 100, float h = 20) {
  return {{hangul, x, y, 20, h}, hangul};
}

// The text stays 이름 for every kind, so a different result for a number label comes from the kind
// alone. The label spans 40 × 20 pixels from the given corner.
LabelHit label_at(float x, float y, LabelKind kind = LabelKind::Name) {
  LabelHit hit;
  hit.text = "이름";
  hit.label = "이름";
  hit.x = x;
  hit.y = y;
  hit.w = 40;
  hit.h = 20;
  hit.kind = kind;
  return hit;
}

TEST(NameColumnsTest, WordsStackIntoCellsOfUpToFourSyllables) {
  // One-syllable words 2 pixels apart (less than 0.9 × their height): four join, the fifth starts
  // a cell of its own.
  std::vector<ColumnCandidate> words;
  const std::vector<std::string> syllables = {"마", "가", "나", "다", "라"};
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    // The rotation puts 마 at 188 and 가 at 100, so the input is out of order and the result must
    // follow position, not input order.
    words.push_back(candidate(syllables[i], 100 + 22 * static_cast<float>((i + 4) % 5)));
  }
  std::vector<NameCell> cells = stack_column_words(words, 80, 20);
  EXPECT_EQ(texts_of(cells), (std::vector<std::string>{"가나다라", "마"}));
  // Stops the test here on a wrong count, before the cells are indexed.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].box, (Box{93, 93, 34, 100}));   // 100 to 186, padded by 0.35 × 20
  // 마 begins at 188, and 7 pixels of padding on each side give 181 and a size of 34.
  EXPECT_EQ(cells[1].box, (Box{93, 181, 34, 34}));
  // Three stack into one cell of three characters.
  EXPECT_EQ(texts_of(stack_column_words({candidate("가", 100), candidate("나", 122),
                                         candidate("다", 144)},
                                        80, 20)),
            (std::vector<std::string>{"가나다"}));

  struct Case {
    const char* name;
    std::vector<ColumnCandidate> words;
    std::vector<std::string> texts;
  } const kCases[] = {
      {"a gap of more than 0.9 × the height", {candidate("가", 100), candidate("나", 139)},
       {"가", "나"}},
      {"not overlapping across", {candidate("가", 100), candidate("나", 110, 130)}, {"가", "나"}},
      {"6.5 reference heights below ends the column",
       {candidate("가나", 100), candidate("다라", 250), candidate("마바", 270)}, {"가나"}},
      {"the first word far below the start", {candidate("가나", 300)}, {}},
      {"5.9 reference heights below continues",
       {candidate("가나", 100), candidate("다라", 238)}, {"가나", "다라"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The column starts at y 100 with a reference height of 20. Distances run from the bottom of
    // the previous word: 250 − 120 = 130 is 6.5 heights and ends the column, so 마바 is lost too
    // although it lies close to 다라. 238 − 120 = 118 is 5.9 heights and continues. For the joining
    // gap, 139 − 120 = 19 exceeds 18.
    EXPECT_EQ(texts_of(stack_column_words(c.words, 100, 20)), c.texts);
  }
}

// Tops 40 apart with height 20 leave gaps of 20, more than 0.9 × 20 = 18, so each word stays a
// cell of its own.
std::vector<OcrWord> column_words(float x, float top, const std::vector<std::string>& texts) {
  std::vector<OcrWord> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out.push_back({texts[i], x, top + 40 * static_cast<float>(i), 60, 20});
  }
  return out;
}

TEST(NameColumnsTest, LabelColumnsNeedTwoCellsAndFreeColumnsThree) {
  const LabelHit label = label_at(100, 50);
  struct Case {
    const char* name;
    std::vector<LabelHit> labels;
    std::vector<OcrWord> words;
    // Expected cell texts per column, with label columns before free ones. The same words may
    // appear in both.
    std::vector<std::vector<std::string>> columns;
  } const kCases[] = {
      {"a label column of two cells", {label}, column_words(100, 100, {"홍길동", "김민준"}),
       {{"홍길동", "김민준"}}},
      {"a label column of one cell", {label}, column_words(100, 100, {"홍길동"}), {}},
      {"a number label has no column", {label_at(100, 50, LabelKind::Number)},
       column_words(100, 100, {"홍길동", "김민준"}), {}},
      {"a free column of three cells", {}, column_words(500, 100, {"홍길동", "김민준", "박서연"}),
       {{"홍길동", "김민준", "박서연"}}},
      {"a free column of two cells", {}, column_words(500, 100, {"홍길동", "김민준"}), {}},
      {"a label column then the same words as a free column", {label},
       column_words(100, 100, {"홍길동", "김민준", "박서연"}),
       {{"홍길동", "김민준", "박서연"}, {"홍길동", "김민준", "박서연"}}},
      {"five syllables are no free candidate", {},
       column_words(500, 100, {"홍길동", "김민준", "남궁가나다"}), {}},
      {"a word wider than five heights is no free candidate", {},
       {{"홍길동", 500, 100, 60, 20}, {"김민준", 500, 140, 60, 20}, {"박서연", 500, 180, 101, 20}},
       {}},
      {"a free column split where a word lies more than 6 heights down", {},
       [] {
         // 마바 ends at 200 and 사아 starts at 500, a gap of 15 heights, so the column splits. Each
         // half still has the three cells a free column needs.
         auto words = column_words(500, 100, {"가나", "다라", "마바"});
         for (OcrWord& word : column_words(500, 500, {"사아", "자차", "카타"})) words.push_back(word);
         return words;
       }(),
       {{"가나", "다라", "마바"}, {"사아", "자차", "카타"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> columns;
    for (const auto& column : find_name_columns(c.labels, c.words)) columns.push_back(texts_of(column));
    EXPECT_EQ(columns, c.columns);
  }
  EXPECT_TRUE(find_name_columns({}, {}).empty());
}

TEST(NameColumnsTest, TheWordsUnderEachLabelOffPresenterLines) {
  PageFieldScan scan;
  LabelHit presenter = label_at(600, 50);
  // A presenter label yields no entry at all, not even an empty one, which is why two lists come
  // back for three labels.
  presenter.presenter_line = true;
  scan.labels = {label_at(100, 50), presenter, label_at(300, 50, LabelKind::Number)};
  const std::vector<OcrWord> words = {
      {"20307", 300, 100, 40, 20},  // under the number label
      {"Kim", 70, 100, 40, 20},     // left edge 70 ≥ 100 − 36
      {"김민준", 60, 100, 40, 20},  // left edge 60: too far left
      {"박서연", 100, 62, 40, 20},  // top 62: not below 50 + 12
      {"이서준", 100, 63, 75, 20},  // right edge 175 ≤ 100 + 76
      {"최지우", 100, 200, 77, 20}, // right edge 177: too far right
      {"정하은", 600, 100, 40, 20}, // under the presenter label
  };
  // Results keep the order of the remaining labels: the name label first, then the number label.
  // The words are not filtered by script, so Kim and 20307 are both returned.
  const auto boxes = find_label_boxes(scan, words);
  ASSERT_EQ(boxes.size(), 2u);
  std::vector<std::string> first;
  for (const OcrWord& word : boxes[0]) first.push_back(word.text);
  EXPECT_EQ(first, (std::vector<std::string>{"Kim", "이서준"}));
  ASSERT_EQ(boxes[1].size(), 1u);
  EXPECT_EQ(boxes[1][0].text, "20307");
}

}  // namespace
}  // namespace mireudam::scan
