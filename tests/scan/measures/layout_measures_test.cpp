/*
 * Checks the page layout measures: the typical place of a name or number field, printed words that
 * recur in it, the share of a page covered by boxes, the grouping of pages into runs, and the
 * cutting of a handwriting crop from a box. The field measures take hand-built page records, while
 * read_box_crop gets drawn pages in full and half size, together with ruling lines found in the
 * half-size one. Its crops gather in a CropHolder, which keeps its state between calls.
 */
#include "scan/measures/layout_measures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scan/fields/ruling_lines.h"
#include "scan/form/form_boxes.h"
#include "support/synthetic_page.h"

namespace mireudam::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fills the name box alone, so the same records can also show that a query for the number field
// finds nothing.
AnalysisPageRecord page_with_field(std::optional<ocr::Box> name, float width = 1000,
                                   float height = 1000, bool header = true) {
  AnalysisPageRecord record;
  record.header = header;
  record.reading.width = width;
  record.reading.height = height;
  if (name) {
    ValueBox box;
    box.box = *name;
    record.reading.name_box = box;
  }
  return record;
}

ocr::OcrWord word(std::string text, ocr::Box box) {
  return {std::move(text), box.x, box.y, box.w, box.h};
}

// Each side is divided by the page size and its median taken separately. For an even count the
// upper middle is used: widths of 0.2 and 0.4 give 0.4. A NaN sorts behind the numbers, so 0.2,
// 0.3, NaN gives 0.3, but a NaN that ends up as the median leaves no box.
TEST(LayoutMeasuresTest, TypicalFieldBoxIsTheMedianPlace) {
  struct Case {
    std::string name;
    std::vector<AnalysisPageRecord> records;
    std::vector<bool> flags;
    std::optional<storage::RelBox> expected;
  };
  // The height must exceed 0.003, so 3 / 1000 is refused, while a right edge of 0.5 + 0.50005 =
  // 1.00005 is still accepted. The flags passed in decide, not record.header: the last page of the
  // fourth case has header false and is flagged. Pages beyond the end of the flags count as
  // unflagged.
  const Case kCases[] = {
      {"upper middle of two widths",
       {page_with_field(ocr::Box{100, 100, 200, 50}), page_with_field(ocr::Box{100, 100, 400, 50})},
       {true, true},
       storage::RelBox{0.1f, 0.1f, 0.4f, 0.05f}},
      {"median height exactly 0.003", {page_with_field(ocr::Box{100, 100, 200, 3})}, {true},
       std::nullopt},
      {"reaching to 1.00005",
       {page_with_field(ocr::Box{50000, 100, 50005, 50}, 100000, 1000)}, {true},
       storage::RelBox{0.5f, 0.1f, 0.50005f, 0.05f}},
      {"only header pages with the field",
       {page_with_field(ocr::Box{100, 100, 200, 50}), page_with_field(ocr::Box{300, 100, 200, 50}),
        page_with_field(std::nullopt), page_with_field(ocr::Box{100, 100, 200, 50}, 1000, 1000, false)},
       {true, false, true, true},
       storage::RelBox{0.1f, 0.1f, 0.2f, 0.05f}},
      {"flags shorter than the pages",
       {page_with_field(ocr::Box{100, 100, 200, 50}), page_with_field(ocr::Box{300, 100, 200, 50})},
       {true},
       storage::RelBox{0.1f, 0.1f, 0.2f, 0.05f}},
      {"no header page", {page_with_field(ocr::Box{100, 100, 200, 50})}, {false}, std::nullopt},
      {"a NaN among the widths sorts last",
       {page_with_field(ocr::Box{100, 100, kNaN, 50}), page_with_field(ocr::Box{100, 100, 200, 50}),
        page_with_field(ocr::Box{100, 100, 300, 50})},
       {true, true, true},
       storage::RelBox{0.1f, 0.1f, 0.3f, 0.05f}},
      {"a NaN median", {page_with_field(ocr::Box{kNaN, 100, 200, 50})}, {true}, std::nullopt},
      {"a page of width 0", {page_with_field(ocr::Box{100, 100, 200, 50}, 0, 1000)}, {true},
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typical_field_box(c.records, c.flags, FieldKind::Name), c.expected);
    EXPECT_EQ(typical_field_box(c.records, c.flags, FieldKind::Number), std::nullopt);
  }
}

TEST(LayoutMeasuresTest, TypicalFieldBoxOfSessionEntriesUsesThePictureSize) {
  std::vector<ScanPageEntry> entries(2);
  for (ScanPageEntry& entry : entries) {
    entry.width = 2000;
    entry.height = 1000;
    ValueBox box;
    box.box = {200, 100, 400, 50};
    entry.reading.number_box = box;
    entry.reading.width = 1;  // not the size used
  }
  // These are references into `entries`, which must outlive them and must not be resized.
  const std::vector<std::reference_wrapper<const ScanPageEntry>> pages(entries.begin(),
                                                                       entries.end());
  EXPECT_EQ(typical_field_box(pages, {true, true}, FieldKind::Number),
            (storage::RelBox{0.1f, 0.1f, 0.2f, 0.05f}));
  EXPECT_EQ(typical_field_box(pages, {true, true}, FieldKind::Name), std::nullopt);
}

// `header` header pages, the name field at (100, 100, 300, 60) on each; the first `holding`
// show `text` inside it.
std::vector<AnalysisPageRecord> pages_showing(std::size_t header, std::size_t holding,
                                              const std::string& text) {
  std::vector<AnalysisPageRecord> records;
  for (std::size_t i = 0; i < header; ++i) {
    AnalysisPageRecord record = page_with_field(ocr::Box{100, 100, 300, 60});
    // The word's centre is (140, 125), well inside the field, so the place of the word does not
    // affect the counts.
    if (i < holding) record.words.push_back(word(text, {110, 110, 60, 30}));
    records.push_back(record);
  }
  return records;
}

// A word has to appear in the field on at least five header pages, and on more than 15 when there
// are 50. Pages are counted, not words: in `twice`, four header pages hold eight copies, and a
// fifth page that shows the word is no header page, so the count stays at four.
TEST(LayoutMeasuresTest, RecurringFieldWords) {
  struct Case {
    std::string name;
    std::vector<AnalysisPageRecord> records;
    std::set<std::string> expected;
  };
  std::vector<AnalysisPageRecord> with_others = pages_showing(5, 5, "성명:");
  with_others.push_back(page_with_field(std::nullopt));              // a header page without it
  with_others.push_back(page_with_field(std::nullopt, 1000, 1000, false));
  std::vector<AnalysisPageRecord> twice = pages_showing(4, 4, "성명");
  for (AnalysisPageRecord& record : twice) record.words.push_back(word("성명", {200, 110, 60, 30}));
  twice.push_back(page_with_field(ocr::Box{100, 100, 300, 60}, 1000, 1000, false));
  twice.back().words.push_back(word("성명", {110, 110, 60, 30}));
  const Case kCases[] = {
      {"five header pages", pages_showing(5, 5, "성명"), {"성명"}},
      {"the key is the Hangul only", with_others, {"성명"}},
      {"four header pages", pages_showing(4, 4, "성명"), {}},
      {"twice on a page counts once, other pages not", twice, {}},
      {"50 header pages, on 15", pages_showing(50, 15, "성명"), {}},
      {"50 header pages, on 16", pages_showing(50, 16, "성명"), {"성명"}},
      {"one syllable never", pages_showing(5, 5, "반"), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recurring_field_words(c.records, FieldKind::Name), c.expected);
    EXPECT_THAT(recurring_field_words(c.records, FieldKind::Number), IsEmpty());
  }
}

// The two functions treat the edge differently: a centre at x 100 is outside for
// recurring_field_words but inside for box_has_printed_hangul.
TEST(LayoutMeasuresTest, AWordCentredOnTheEdgeIsSeenOnlyByThePrintedTest) {
  // Centre (100, 130): on the field's left edge.
  std::vector<AnalysisPageRecord> records = pages_showing(5, 0, "");
  for (AnalysisPageRecord& record : records) record.words.push_back(word("성명", {70, 115, 60, 30}));
  EXPECT_THAT(recurring_field_words(records, FieldKind::Name), IsEmpty());
  EXPECT_TRUE(box_has_printed_hangul(records[0].words, {100, 100, 300, 60}));
}

TEST(LayoutMeasuresTest, PrintedHangulInABox) {
  struct Case {
    std::string name;
    std::vector<ocr::OcrWord> words;
    bool expected;
  };
  const ocr::Box box{100, 100, 300, 60};
  // The corner case has its centre at (380 + 20, 150 + 10) = (400, 160), the far corner of the
  // box, which shows that the right and bottom edges belong to it as well.
  const Case kCases[] = {
      {"no words", {}, false},
      {"two syllables inside", {word("이름", {150, 110, 40, 20})}, true},
      {"one syllable", {word("반", {150, 110, 40, 20})}, false},
      {"digits", {word("1234", {150, 110, 40, 20})}, false},
      {"centre on the bottom right corner", {word("이름", {380, 150, 40, 20})}, true},
      {"outside", {word("이름", {500, 110, 40, 20})}, false},
      {"NaN", {word("이름", {kNaN, 110, 40, 20})}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(box_has_printed_hangul(c.words, box), c.expected);
  }
}

// The page is divided into cells of 8 × 8 pixels, and a cell counts as soon as a box touches it.
// Boxes over x 0 to 40 and 20 to 60 touch columns 0 to 4 and 2 to 7, together 8 of 10. A cell cut
// off by the page edge counts in full: 81 × 9 pixels make 11 × 2 = 22 cells.
TEST(LayoutMeasuresTest, CoveredShareCountsCells) {
  struct Case {
    std::string name;
    std::vector<ocr::Box> boxes;
    std::uint32_t width;
    std::uint32_t height;
    float expected;
  };
  // 80 × 8 pixels: ten cells in one row.
  const Case kCases[] = {
      {"the whole page", {{0, 0, 80, 8}}, 80, 8, 1.0f},
      {"x 7 w 1 is column 0 alone", {{7, 0, 1, 8}, {0, 0, 1, 8}}, 80, 8, 0.1f},
      {"x 8 w 1 is column 1 alone", {{8, 0, 1, 8}, {0, 0, 1, 8}}, 80, 8, 0.2f},
      {"width 0 covers no column", {{8, 0, 0, 8}}, 80, 8, 0.0f},
      {"a page of width 0", {{0, 0, 80, 8}}, 0, 8, 0.0f},
      {"overlapping boxes count each cell once", {{0, 0, 40, 8}, {20, 0, 40, 8}}, 80, 8, 0.8f},
      {"clamped to the page", {{-100, -100, 1000, 1000}}, 80, 8, 1.0f},
      {"left of the page", {{-20, 0, 5, 8}}, 80, 8, 0.0f},
      {"NaN bounds count as 0", {{kNaN, 0, 16, 8}, {8, kNaN, 8, kNaN}}, 80, 8, 0.0f},
      {"the partial last cell", {{80, 8, 1, 1}}, 81, 9, 1.0f / 22},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(covered_share(c.boxes, c.width, c.height), c.expected);
  }
}

// A run holds a header page and the pages up to the next one. Pages before the first header page
// form a run whose head is nullopt, so they are not lost.
TEST(LayoutMeasuresTest, PageRunsOpenAtHeaderPages) {
  const std::vector<PageRun> two = page_runs({true, false, false, true});
  EXPECT_THAT(two, ElementsAre(PageRun{0, {0, 1, 2}}, PageRun{3, {3}}));
  const std::vector<PageRun> headless = page_runs({false, true});
  EXPECT_THAT(headless, ElementsAre(PageRun{std::nullopt, {0}}, PageRun{1, {1}}));
  EXPECT_THAT(page_runs({}), IsEmpty());
  EXPECT_THAT(page_runs({false, false}), ElementsAre(PageRun{std::nullopt, {0, 1}}));
}

// A 1000 × 1000 page with name boxes ruled at rows 198 and 250 over columns 100 … 400.
struct DrawnPage {
  test::SyntheticPage page{1000, 1000};
  DrawnPage() {
    page.horizontal_rule(100, 198, 300, 2);
    page.horizontal_rule(100, 250, 300, 2);
    page.horizontal_rule(100, 498, 300, 2);
    page.horizontal_rule(100, 550, 300, 2);
  }
};

// On the 1000 × 1000 page this is (100, 200, 300, 50): it starts just under the rule at rows 198
// and 199 and ends at the one at row 250.
const storage::RelBox kFirstBox{0.1f, 0.2f, 0.3f, 0.05f};
const storage::RelBox kSecondBox{0.1f, 0.5f, 0.3f, 0.05f};

// The lowest dark row of rows [from, to) in columns [left, right) of the picture.
int last_dark_row(const ocr::GrayPicture& gray, int from, int to, int left, int right) {
  // Stays −1 when no pixel is darker than 128, so a caller has to check the result before using
  // it.
  int last = -1;
  for (int row = from; row < to; ++row) {
    for (int column = left; column < right; ++column) {
      if (gray.pixels[static_cast<std::size_t>(row) * gray.width + column] < 128) last = row;
    }
  }
  return last;
}

TEST(LayoutMeasuresTest, ReadBoxCropStoresTheInkAndFindsTheBand) {
  // The strokes reach down to about row 280, across the bottom rule at 250, so the band has to
  // follow the ink out of the box.
  DrawnPage drawn;
  // Writing from inside the first box to below its bottom rule.
  drawn.page.strokes({150, 210, 200, 70}, 7);
  const ocr::GrayPicture gray = to_gray_image(drawn.page.picture());
  const ocr::GrayPicture half = half_gray_image(drawn.page.picture());
  const RulingLines lines = find_ruling_lines(half);

  CropHolder holder;
  const ocr::Box band =
      read_box_crop(gray, half, 1000, 1000, kFirstBox, holder, true, lines, &drawn.page.words());
  ASSERT_EQ(holder.names.size(), 1u);
  EXPECT_TRUE(holder.names[0].ink);
  EXPECT_FALSE(holder.number);
  // The search area: the plain placement (100, 200, 300, 50) with the snapped box inside it,
  // grown by 8.
  EXPECT_FLOAT_EQ(band.x, 92);
  EXPECT_FLOAT_EQ(band.w, 316);
  // The search starts at row 253 to pass over the rule at 250 and 251. The assertion that follows
  // makes sure the writing goes below 250 + 8 = 258, the bottom of the grown box; otherwise the
  // check of the band's lower edge would prove little.
  const int last = last_dark_row(gray, 253, 400, 100, 400);
  ASSERT_GT(last, 258);
  EXPECT_NEAR(band.y + band.h, static_cast<float>(last + 4), 2.0f);

  // A second name box with writing of its own adds a second crop.
  drawn.page.strokes({150, 505, 200, 40}, 8);
  // The pictures and the ruling lines are taken anew because the page has changed since the first
  // call.
  const ocr::GrayPicture gray2 = to_gray_image(drawn.page.picture());
  const ocr::GrayPicture half2 = half_gray_image(drawn.page.picture());
  read_box_crop(gray2, half2, 1000, 1000, kSecondBox, holder, true, find_ruling_lines(half2),
                nullptr);
  EXPECT_EQ(holder.names.size(), 2u);
}

TEST(LayoutMeasuresTest, ReadBoxCropDropsPrintedAndBlankBoxes) {
  DrawnPage drawn;
  drawn.page.word("이름", {150, 212, 80, 20});
  const ocr::GrayPicture gray = to_gray_image(drawn.page.picture());
  const ocr::GrayPicture half = half_gray_image(drawn.page.picture());
  const RulingLines lines = find_ruling_lines(half);

  CropHolder holder;
  // The number is set beforehand to show that a dropped crop clears what the holder had, rather
  // than leaving an old one in place.
  holder.number = handocr::PreparedCrop{{1, 1, {0}}, true, {}};
  read_box_crop(gray, half, 1000, 1000, kFirstBox, holder, false, lines, &drawn.page.words());
  EXPECT_FALSE(holder.number) << "a printed word empties the number crop";
  // Without the words the same block reads as ink.
  read_box_crop(gray, half, 1000, 1000, kFirstBox, holder, false, lines, nullptr);
  EXPECT_TRUE(holder.number);
  // The blank second box holds nothing.
  read_box_crop(gray, half, 1000, 1000, kSecondBox, holder, false, lines, nullptr);
  EXPECT_FALSE(holder.number);
  read_box_crop(gray, half, 1000, 1000, kSecondBox, holder, true, lines, nullptr);
  EXPECT_THAT(holder.names, IsEmpty());
}

TEST(LayoutMeasuresTest, ReadBoxCropOfBoxesOffTheBlankPageFailsOnNothing) {
  const test::SyntheticPage blank(1000, 1000);
  const ocr::GrayPicture gray = to_gray_image(blank.picture());
  const ocr::GrayPicture half = half_gray_image(blank.picture());
  CropHolder holder;
  // Box coordinates are fractions of the page, so the second box, {-5, -5, 100, 100}, reaches far
  // beyond it on every side. Neither it nor the NaN box may lead to reads outside the pictures,
  // and a blank page yields no crop.
  read_box_crop(gray, half, 1000, 1000, {kNaN, kNaN, kNaN, kNaN}, holder, true,
                find_ruling_lines(half), nullptr);
  read_box_crop(gray, half, 1000, 1000, {-5, -5, 100, 100}, holder, false, find_ruling_lines(half),
                nullptr);
  EXPECT_THAT(holder.names, IsEmpty());
  EXPECT_FALSE(holder.number);
}

}  // namespace
}  // namespace mireudam::scan
