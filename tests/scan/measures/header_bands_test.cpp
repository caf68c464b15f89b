/*
 * Checks how the area of the header fields is carried from header pages to pages that look like
 * them, and how a form's rule decides which pages are header pages. Pages are described as
 * DrawnPage values, which records_of turns into AnalysisPageRecord. transfer_header_bands works on
 * those records in place: it returns the band, marks similar pages as transferred and adds the
 * band to their fields. header_page_flags is tested by itself, with plain flags and a form.
 */
#include "scan/measures/header_bands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mireudam::scan {
namespace {

using ::testing::ElementsAreArray;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Label {
  std::string_view label;
  ocr::Box box;
  // Becomes presenter_line in the record, which keeps the label from counting towards a typical
  // box.
  bool skip = false;
};

struct DrawnPage {
  bool header = false;
  std::vector<std::string> top = {};
  std::vector<Label> labels = {};
  std::vector<ocr::Box> short_boxes = {};
  std::vector<PageField> areas = {};
};

std::vector<AnalysisPageRecord> records_of(const std::vector<DrawnPage>& pages) {
  std::vector<AnalysisPageRecord> records;
  for (const DrawnPage& page : pages) {
    AnalysisPageRecord record;
    record.header = page.header;
    record.reading.top_texts = page.top;
    record.reading.top_word_boxes = page.short_boxes;
    record.reading.fields = page.areas;
    for (const Label& label : page.labels) {
      LabelHit hit;
      hit.label = label.label;
      hit.text = std::string(label.label);
      hit.x = label.box.x;
      hit.y = label.box.y;
      hit.w = label.box.w;
      hit.h = label.box.h;
      hit.presenter_line = label.skip;
      record.reading.labels.push_back(hit);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The areas as text, so that NaN boxes compare equal to themselves.
std::string areas_text(const std::vector<PageField>& areas) {
  std::string text;
  for (const PageField& area : areas) {
    text += area.label + " " + std::to_string(area.box.x) + " " + std::to_string(area.box.y) + " " +
            std::to_string(area.box.w) + " " + std::to_string(area.box.h) + "; ";
  }
  return text;
}

std::vector<std::string> words(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("낱말" + std::to_string(i));
  return out;
}

std::vector<std::string> first(std::vector<std::string> all, std::size_t count) {
  // `count` must not exceed the size of the list, since resize would then add empty strings as
  // further words.
  all.resize(count);
  return all;
}

const PageField kNameArea{"이름 row", {100, 50, 300, 40}, 0, 0};
const PageField kNumberArea{"번호 row", {500, 40, 200, 60}, 0, 0};
// The smallest box around both areas: x from 100 to 500 + 200 = 700, y from 40 to 40 + 60 = 100.
const ocr::Box kBand{100, 40, 600, 60};
const ocr::Box kNameLabel{100, 60, 40, 20};  // centre (120, 70)

// n header pages with the words "전부" on all and "공통" on the first `holding`.
std::vector<DrawnPage> header_run(std::size_t pages, std::size_t holding) {
  std::vector<DrawnPage> drawn;
  for (std::size_t i = 0; i < pages; ++i) {
    DrawnPage page{true, {"전부"}, {}, {}, {kNameArea}};
    if (i < holding) page.top.push_back("공통");
    drawn.push_back(page);
  }
  // The page under test comes last and is no header page, so a run of 25 gives 26 records. It
  // shows both words, but "공통" helps it only when enough header pages hold that word.
  drawn.push_back({false, {"전부", "공통"}, {}, {}, {}});
  return drawn;
}

// Takes at most 3 labels, the size of `names`. They stand 200 apart, with centres at x 120, 320
// and 520, and label_boxes must use the same places.
DrawnPage header_with_labels(std::size_t labels) {
  const std::string_view names[] = {"이름", "번호", "학년"};
  DrawnPage page{true, {}, {}, {}, {kNameArea}};
  for (std::size_t i = 0; i < labels; ++i) {
    page.labels.push_back({names[i], {100.0f + 200 * static_cast<float>(i), 60, 40, 20}});
  }
  return page;
}

// Short-word boxes over the first `count` of header_with_labels' labels.
std::vector<ocr::Box> label_boxes(std::size_t count) {
  std::vector<ocr::Box> boxes;
  for (std::size_t i = 0; i < count; ++i) {
    boxes.push_back({100.0f + 200 * static_cast<float>(i), 60, 40, 20});
  }
  return boxes;
}

// A page is flagged when enough of the common top words appear on it or enough typical label boxes
// are matched; either is sufficient. Of 2 common words both are found, of 4 it takes 2, of 10 it
// takes 4, and a single common word is not enough. For boxes, 1 of 1 passes while 3 typical boxes
// need 2 matches.
TEST(HeaderBandsTest, TransfersTheBandToPagesThatLookLikeHeaderPages) {
  struct Case {
    std::string name;
    std::vector<DrawnPage> pages;
    std::optional<ocr::Box> band;
    std::vector<int> transferred;  // per page
  };
  const std::vector<std::string> ten = words(10);
  // The limits for a box are tried one at a time around the label centre (120, 70): 39 aside and
  // 24 down still match, 40 or 25 do not. In the size cases the box is shifted to keep its centre,
  // so that size alone decides: a height of 13 against 10 has y 58.5, which leaves the centre at
  // 65. "top blob" areas add nothing to the band, yet flagging goes on without one.
  const Case kCases[] = {
      {"no header page", {{false, {"가", "나"}, {}, {}, {kNameArea}}, {false, {"가", "나"}}},
       std::nullopt, {0, 0}},
      {"only top areas: no band, the page still flagged",
       {{true, {"가", "나"}, {}, {}, {{"top blob", {0, 0, 50, 50}, 0, 0},
                                     {"top blob (edge)", {900, 0, 50, 50}, 0, 0}}},
        {false, {"가", "나"}}},
       std::nullopt, {0, 1}},
      {"one header page: its top words common",
       {{true, {"가", "나"}, {}, {}, {kNameArea, kNumberArea}}, {false, {"나", "가"}}},
       kBand, {0, 1}},
      {"one common word never passes", {{true, {"가"}, {}, {}, {kNameArea}}, {false, {"가"}}},
       ocr::Box{kNameArea.box}, {0, 0}},
      {"four common words: 1 hit fails",
       {{true, first(ten, 4), {}, {}, {kNameArea}}, {false, first(ten, 1)}}, kNameArea.box,
       {0, 0}},
      {"four common words: 2 hits pass",
       {{true, first(ten, 4), {}, {}, {kNameArea}}, {false, first(ten, 2)}}, kNameArea.box,
       {0, 1}},
      {"ten common words: 3 hits fail",
       {{true, ten, {}, {}, {kNameArea}}, {false, first(ten, 3)}}, kNameArea.box, {0, 0}},
      {"ten common words: 4 hits pass",
       {{true, ten, {}, {}, {kNameArea}}, {false, first(ten, 4)}}, kNameArea.box, {0, 1}},
      {"25 header pages, a word on 15: not common", header_run(25, 15), kNameArea.box,
       std::vector<int>(26, 0)},
      {"one typical box: one match passes",
       {header_with_labels(1), {false, {}, {}, label_boxes(1)}}, kNameArea.box, {0, 1}},
      {"three typical boxes: one match fails",
       {header_with_labels(3), {false, {}, {}, label_boxes(1)}}, kNameArea.box, {0, 0}},
      {"three typical boxes: two matches pass",
       {header_with_labels(3), {false, {}, {}, label_boxes(2)}}, kNameArea.box, {0, 1}},
      {"a label on a presenter line makes no typical box",
       {{true, {}, {{"이름", kNameLabel, true}}, {}, {kNameArea}},
        {false, {}, {}, {kNameLabel}}},
       kNameArea.box, {0, 0}},
      {"centre exactly 40 aside: no match",
       {header_with_labels(1), {false, {}, {}, {{140, 60, 40, 20}}}}, kNameArea.box, {0, 0}},
      {"centre 39 aside, 24 down: match",
       {header_with_labels(1), {false, {}, {}, {{139, 84, 40, 20}}}}, kNameArea.box, {0, 1}},
      {"centre exactly 25 down: no match",
       {header_with_labels(1), {false, {}, {}, {{100, 85, 40, 20}}}}, kNameArea.box, {0, 0}},
      {"height 13 against 10: match",
       {{true, {}, {{"이름", {100, 60, 40, 10}}}, {}, {kNameArea}},
        {false, {}, {}, {{100, 58.5f, 40, 13}}}},
       kNameArea.box, {0, 1}},
      {"height 14 against 10: no match",
       {{true, {}, {{"이름", {100, 60, 40, 10}}}, {}, {kNameArea}},
        {false, {}, {}, {{100, 58, 40, 14}}}},
       kNameArea.box, {0, 0}},
      {"width 57 against 40: no match",
       {header_with_labels(1), {false, {}, {}, {{91.5f, 60, 57, 20}}}}, kNameArea.box, {0, 0}},
      {"NaN boxes: no match, no band value",
       {{true, {}, {{"이름", kNameLabel}}, {}, {kNameArea, {"이름 row", {kNaN, kNaN, 5, 5}, 0, 0}}},
        {false, {}, {}, {{kNaN, 60, 40, 20}}}},
       kNameArea.box, {0, 0}},
      {"a page without top words or short boxes never",
       {{true, {}, {}, {}, {kNameArea}}, {false, {}, {}, {}}}, kNameArea.box, {0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<AnalysisPageRecord> records = records_of(c.pages);
    // A copy is needed because the transfer changes the records, and the expected fields are built
    // from their earlier state.
    const std::vector<AnalysisPageRecord> before = records;
    EXPECT_EQ(transfer_header_bands(records), c.band);
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(records[i].transferred, c.transferred[i]);
      std::vector<PageField> areas = before[i].reading.fields;
      // A flagged page gains exactly one field, after those it had. Without a band the flag is set
      // but the fields stay as they were.
      if (records[i].transferred && c.band) {
        areas.push_back({"transferred header bands", *c.band, 0, 0});
      }
      EXPECT_EQ(areas_text(records[i].reading.fields), areas_text(areas));
    }
  }
}

// On 16 of 25 header pages "공통" becomes common, which 15, exactly 0.6 of them, did not achieve.
// The last page then shows two common words instead of one and passes.
TEST(HeaderBandsTest, TwentyFiveHeaderPagesNeedSixteen) {
  std::vector<AnalysisPageRecord> records = records_of(header_run(25, 16));
  EXPECT_EQ(transfer_header_bands(records), kNameArea.box);
  EXPECT_EQ(records.back().transferred, 1);
  ASSERT_EQ(records.back().reading.fields.size(), 1u);
  EXPECT_EQ(records.back().reading.fields[0].label, "transferred header bands");
}

TEST(HeaderBandsTest, TypicalBoxesAreMediansOfTheHeaderPages) {
  // Three header pages put 이름 at x 100, 300 and 110: the median centre is x 130 (box 110).
  std::vector<DrawnPage> pages;
  // Sorted, the x values are 100, 110 and 300, so the one page with its label far to the right
  // does not pull the typical box along.
  for (float x : {100.0f, 300.0f, 110.0f}) {
    pages.push_back({true, {}, {{"이름", {x, 60, 40, 20}}}, {}, {kNameArea}});
  }
  pages.push_back({false, {}, {}, {{149, 60, 40, 20}}});  // 39 right of 130
  pages.push_back({false, {}, {}, {{60, 60, 40, 20}}});   // 50 left of 130
  std::vector<AnalysisPageRecord> records = records_of(pages);
  transfer_header_bands(records);
  EXPECT_EQ(records[3].transferred, 1);
  EXPECT_EQ(records[4].transferred, 0);
}

// Pages are counted from the first one: "odd" flags the indexes 0, 2, 4 and 6, "every 3" the
// indexes 0, 3 and 6. The rule replaces the pages' own flags only when the form has a box;
// otherwise they are returned as given. The result is as long as `own`, hence empty for no pages.
TEST(HeaderBandsTest, HeaderFlagsByTheFormsRule) {
  using storage::HeaderPagesKind;
  const std::vector<bool> own = {false, true, true, false, false, false, true};
  const storage::RelBox box{0.1f, 0.1f, 0.2f, 0.05f};
  auto form = [&](storage::HeaderPages rule, bool with_box) {
    storage::FormTemplate out;
    out.header_pages = rule;
    if (with_box) out.number_box = box;
    return std::optional<storage::FormTemplate>(out);
  };
  struct Case {
    std::string name;
    std::optional<storage::FormTemplate> form;
    std::vector<bool> expected;
  };
  const Case kCases[] = {
      {"no form", std::nullopt, own},
      {"a form without a box", form({HeaderPagesKind::kAll, 0}, false), own},
      {"all", form({HeaderPagesKind::kAll, 0}, true), std::vector<bool>(7, true)},
      {"odd", form({HeaderPagesKind::kOdd, 0}, true), {true, false, true, false, true, false, true}},
      {"every 3", form({HeaderPagesKind::kEvery, 3}, true),
       {true, false, false, true, false, false, true}},
      {"every 0 counts as 1", form({HeaderPagesKind::kEvery, 0}, true), std::vector<bool>(7, true)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(header_page_flags(own, c.form), ElementsAreArray(c.expected));
  }
  EXPECT_TRUE(header_page_flags({}, form({HeaderPagesKind::kAll, 0}, true)).empty());
}

}  // namespace
}  // namespace mireudam::scan
