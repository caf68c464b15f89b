// Reading the head pages of the groups: crops and hidden boxes from the form's boxes or the
// page's own fields, the clamped field cuts, the margin and presenter pages and the first page.
#include "scan/session/group_heads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "ocr/picture_codec.h"
#include "scan/session/page_analysis.h"
#include "util/base64.h"

namespace mireudam::scan {
namespace {

using test::AnalysisSession;
using test::InputParts;

// Gives the page its stroke counts, drawn in the name and number boxes, and the label flag that
// makes it start a group. The page has no boxes of its own yet: a test that needs them sets them
// through the returned reference.
ScanPageEntry& add_head(AnalysisSession& pages, int name_strokes, int number_strokes) {
  ScanPageEntry& entry = pages.add_page(test::coded_page(name_strokes, number_strokes));
  entry.reading.has_student_label = true;
  return entry;
}

TEST(GroupHeadsTest, AFormWithOnlyANumberBoxCutsOnlyTheNumber) {
  AnalysisSession pages;
  for (int i = 0; i < 2; ++i) add_head(pages, i + 1, i + 1);
  InputParts parts(test::roster_of(2));
  // The empty first member is the name box. With only the number box drawn, each group has to come
  // out with a number crop and no name crop, although the pages carry strokes in both places.
  parts.input.drawn_form =
      storage::DrawnForm{std::nullopt, test::relative(test::kNumberBox), storage::HeaderPages{}};
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->groups.size(), 2u);
  for (const ScanGroup& group : report->groups) {
    EXPECT_TRUE(group.number_crop.has_value());
    EXPECT_FALSE(group.name_crop.has_value());
  }
  for (const auto& [page, entry] : pages.session.pages) {
    SCOPED_TRACE(page);
    ASSERT_EQ(entry.hidden_boxes.size(), 1u);
    // The number box's search area, around the drawn box.
    EXPECT_LE(entry.hidden_boxes[0].x, test::kNumberBox.x);
    // The right edge is allowed to fall one pixel short, since the drawn box was turned into
    // relative coordinates and back before it is compared in pixels.
    EXPECT_GE(entry.hidden_boxes[0].x + entry.hidden_boxes[0].w,
              test::kNumberBox.x + test::kNumberBox.w - 1);
  }
}

TEST(GroupHeadsTest, OwnFieldsGiveCropsUnlessTheNumberBoxHoldsPrintedHangul) {
  AnalysisSession pages;
  ScanPageEntry& printed = add_head(pages, 2, 3);
  printed.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  printed.reading.number_box = test::field_at(test::kNumberBox, LabelKind::Number);
  // The word starts 20 pixels right of and 10 below the number box's corner, so it counts as print
  // inside that box. The first group therefore loses its number crop but keeps its name crop; the
  // second page has the same boxes and strokes without the word and keeps both.
  printed.words = {{"학년반", test::kNumberBox.x + 20, test::kNumberBox.y + 10, 60, 20}};
  ScanPageEntry& written = add_head(pages, 2, 3);
  written.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  written.reading.number_box = test::field_at(test::kNumberBox, LabelKind::Number);
  InputParts parts(test::roster_of(3));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->groups.size(), 2u);
  EXPECT_TRUE(report->groups[0].name_crop.has_value());
  EXPECT_FALSE(report->groups[0].number_crop.has_value());
  EXPECT_TRUE(report->groups[1].name_crop.has_value());
  EXPECT_TRUE(report->groups[1].number_crop.has_value());
}

TEST(GroupHeadsTest, ATypicalNameBoxServesOnlyPagesWithoutANameFieldOfTheirOwn) {
  AnalysisSession pages;
  for (int i = 0; i < 3; ++i) {
    ScanPageEntry& head = add_head(pages, i + 1, 0);
    // Pages 1 and 2 have a name field of their own and page 3 has none, so the box for page 3 can
    // only be derived from the other two.
    if (i < 2) head.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  }
  InputParts parts(test::roster_of(3));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  // Pages are keyed from 1 and groups are indexed from 0, so page 3 here and group 2 below are the
  // same head. A hidden box is recorded only where the typical box stood in for a missing field.
  EXPECT_TRUE(pages.session.pages[1].hidden_boxes.empty());
  EXPECT_TRUE(pages.session.pages[2].hidden_boxes.empty());
  ASSERT_EQ(pages.session.pages[3].hidden_boxes.size(), 1u);
  ASSERT_EQ(report->groups.size(), 3u);
  EXPECT_TRUE(report->groups[2].name_crop.has_value());
}

TEST(GroupHeadsTest, FieldCutsAreClampedToThePictureAndNeverEmpty) {
  ocr::GrayPicture gray{20, 10, std::vector<std::uint8_t>(200, 0)};
  // Each pixel holds its own index, row × 20 + column. The 200 indices fit in a byte without
  // wrapping, so the value of one pixel tells exactly where a cut begins.
  for (std::uint32_t i = 0; i < 200; ++i) gray.pixels[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char* name;
    ocr::Box box;
    std::uint32_t width, height;
    std::uint8_t first;  // the cut's top left pixel
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A box is cut down to the part inside the 20 × 10 picture: columns 15 to 45 leave 5, starting
  // at 2 × 20 + 15 = 55, and -5 to 2 leaves 2. An empty box still gives one column, a box beyond
  // the corner gives the last pixel, 199, and a box of NaNs gives the single pixel 0.
  const Case kCases[] = {
      {"inside", {2, 1, 5, 3}, 5, 3, 22},
      {"past the right edge", {15, 2, 30, 4}, 5, 4, 55},
      {"width 0", {4, 4, 0, 2}, 1, 2, 84},
      {"left of the picture", {-5, -5, 7, 6}, 2, 1, 0},
      {"starting past the edge", {25, 12, 3, 3}, 1, 1, 199},
      {"not a number", {nan, nan, nan, nan}, 1, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ocr::GrayPicture cut = clamped_field_cut(gray, c.box);
    EXPECT_EQ(cut.width, c.width);
    EXPECT_EQ(cut.height, c.height);
    // The size is asserted, not just expected, because the next line reads the first pixel and an
    // empty cut would be read out of range.
    ASSERT_EQ(cut.pixels.size(), std::size_t{c.width} * c.height);
    EXPECT_EQ(cut.pixels[0], c.first);
  }
}

TEST(GroupHeadsTest, MarginPagesAreHeadPagesWithoutCropsUnderUnknownOnly) {
  // Builds the same three heads for both runs: page 1 with an empty name box, one top blob and a
  // presenter box, page 2 with a written name, and page 3 with an empty name box and two top
  // blobs.
  auto build = [](AnalysisSession& pages) {
    ScanPageEntry& empty_head = add_head(pages, 0, 0);
    empty_head.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
    empty_head.reading.top_blobs = 1;
    empty_head.reading.presenter_boxes = 1;
    ScanPageEntry& head = add_head(pages, 2, 0);
    head.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
    ScanPageEntry& joined = add_head(pages, 0, 0);
    joined.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
    joined.reading.top_blobs = 2;
  };
  InputParts parts(test::roster_of(3));
  AnalysisSession unknown;
  build(unknown);
  auto report = analyse_pages(unknown.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->margin_pages, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(report->presenter_pages, (std::vector<std::uint32_t>{1}));
  ASSERT_EQ(report->groups.size(), 2u);
  // Page 3 starts no group of its own here although it has the label: it goes to the group of page
  // 2, which leaves two groups for three heads.
  EXPECT_EQ(report->groups[1].pages, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_FALSE(report->groups[0].name_crop.has_value());

  parts.input.assign = {storage::ScanAssignKind::kOrder, "", 1, {}};
  AnalysisSession order;
  // The second run gets a fresh session, because an analysis writes results such as the hidden
  // boxes into the session's pages. With an order given, every head keeps its own group, so page 3
  // is no longer joined to page 2.
  build(order);
  auto ordered = analyse_pages(order.session, parts.input);
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_TRUE(ordered->margin_pages.empty());
  EXPECT_EQ(ordered->groups.size(), 3u);
}

TEST(GroupHeadsTest, TheFirstPagePictureComesFromTheFirstGroupWithAHead) {
  AnalysisSession pages;
  pages.add_page();  // before the first header page: a group without head
  // Level 40 throughout makes this page easy to tell from the white one before it, and the height
  // of 1200 is over the limit of 1100, so the picture has to be scaled down.
  ocr::RgbPicture large{800, 1200, std::vector<std::uint8_t>(std::size_t{800} * 1200 * 3, 40)};
  ScanPageEntry& head = pages.add_page(large);
  head.reading.has_student_label = true;
  InputParts parts(test::roster_of(2));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(report->first_page.has_value());
  const auto jpeg = util::base64_decode(*report->first_page);
  ASSERT_TRUE(jpeg.has_value());
  const auto picture = ocr::decode_picture(*jpeg);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_LE(std::max(picture->width, picture->height), 1100u);
  // The longer side lands exactly on the limit: 800 × 1200 becomes about 733 × 1100. Without this
  // line a picture that was made far too small would pass as well.
  EXPECT_EQ(picture->height, 1100u);
  EXPECT_LT(picture->pixels[0], 100);  // the dark head page, not the white first page
}

}  // namespace
}  // namespace mireudam::scan
