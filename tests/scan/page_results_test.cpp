// The page results of an analysis: hidden boxes and covered shares, widely covered, unreadable
// and suspect pages, turned pages and the need for drawn boxes.
#include "scan/session/page_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "scan/session/page_analysis.h"

namespace mireudam::scan {
namespace {

using test::AnalysisSession;
using test::InputParts;

// An 80 × 80 page (a grid of 10 × 10 cells of 8 pixels) with the given hidden areas.
ScanPageEntry grid_page(std::uint32_t number, std::vector<ocr::Box> areas) {
  ScanPageEntry entry;
  entry.page = number;
  entry.width = 80;
  entry.height = 80;
  for (const ocr::Box& box : areas) entry.reading.fields.push_back({"이름", box, 0, 0});
  return entry;
}

std::vector<AnalysisPageRecord> records_of(const ScanSession& session) {
  std::vector<AnalysisPageRecord> records;
  for (const auto& [page, entry] : session.pages) {
    records.push_back({entry.reading, entry.words, false, entry.transferred});
  }
  return records;
}

TEST(PageResultsTest, PagesCoveredOverFortyPercentAreWide) {
  const ocr::Box forty_cells{1, 1, 78, 30};  // rows 0 … 3 of cells
  const ocr::Box one_cell{1, 33, 6, 6};
  ScanSession session;
  session.pages.emplace(1, grid_page(1, {forty_cells, one_cell}));
  session.pages.emplace(2, grid_page(2, {forty_cells}));
  ScanPageEntry marked = grid_page(3, {forty_cells});
  marked.teacher_marks = {{0.5f, 0.5f, 0.1f, 0.1f}};  // one more cell
  session.pages.emplace(3, marked);
  HiddenBoxes added;
  added[2] = {{1, 57, 6, 6}};
  const PageResults results =
      page_results(session, records_of(session), {false, false, false}, added, false);
  EXPECT_EQ(results.wide, (std::vector<ScanWide>{{1, 41}, {2, 41}, {3, 41}}));
  EXPECT_FLOAT_EQ(session.pages[1].covered_share, 0.41f);
  EXPECT_EQ(session.pages[1].hidden_boxes, (std::vector<ocr::Box>{forty_cells, one_cell}));
  EXPECT_EQ(session.pages[2].hidden_boxes, (std::vector<ocr::Box>{forty_cells, {1, 57, 6, 6}}));
  // The teacher's area counts, but is no hidden box of the page.
  EXPECT_EQ(session.pages[3].hidden_boxes, (std::vector<ocr::Box>{forty_cells}));
  EXPECT_EQ(session.pages[3].hidden_box_count, 2u);

  ScanSession exactly;
  exactly.pages.emplace(1, grid_page(1, {forty_cells}));
  EXPECT_TRUE(page_results(exactly, records_of(exactly), {false}, {}, false).wide.empty());
  EXPECT_FLOAT_EQ(exactly.pages[1].covered_share, 0.4f);
}

TEST(PageResultsTest, CoveredPercentRoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    float covered;
    std::uint32_t percent;
  };
  const Case kCases[] = {{0.41f, 41}, {0.405f, 41}, {0.4049f, 40},
                         {1.0f, 100}, {-0.2f, 0},   {1e30f, 4294967295u}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.covered);
    EXPECT_EQ(covered_percent(c.covered), c.percent);
  }
}

TEST(PageResultsTest, UnreadablePagesAreListedUnlessSettledOrMarked) {
  struct Case {
    const char* name;
    bool header;
    bool labels;
    bool form_boxes;
    bool table;
    bool marked;
    bool listed;
  };
  const Case kCases[] = {
      {"a plain unreadable page", false, false, false, false, false, true},
      {"with class-table rows", false, false, false, true, false, false},
      {"with a teacher's area", false, false, false, false, true, false},
      {"a header page with label words", true, true, false, false, false, false},
      {"a header page under form boxes", true, false, true, false, false, false},
      {"a header page without labels or boxes", true, false, false, false, false, true},
      {"label words off a header page", false, true, false, false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScanSession session;
    ScanPageEntry entry = grid_page(1, {});
    entry.unreadable = 1;
    if (c.labels) entry.reading.labels.resize(1);
    if (c.table) entry.table_rows.resize(1);
    if (c.marked) entry.teacher_marks = {{0.1f, 0.1f, 0.1f, 0.1f}};
    session.pages.emplace(1, entry);
    const PageResults results =
        page_results(session, records_of(session), {c.header}, {}, c.form_boxes);
    EXPECT_EQ(results.unreadable.size(), c.listed ? 1u : 0u);
  }
}

// A page too poorly read to find names on follows a head page that showed its labels: it still
// waits for the teacher, so a name in faint print on it is not sent unless the teacher takes it.
TEST(PageResultsTest, AnUnreadableFollowOnPageIsNotTrustedForItsHeadPagesLabels) {
  AnalysisSession pages;
  ScanPageEntry& head = pages.add_page(test::coded_page(1, 0));
  head.reading.has_student_label = true;
  head.reading.labels.resize(1);
  head.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  ocr::RgbPicture faint = test::blank_page();
  std::vector<ocr::Box> letters = {{60, 200, 14, 14}, {78, 200, 14, 14}, {96, 200, 14, 14}};
  for (const ocr::Box& box : letters) {
    for (std::uint32_t y = 0; y < 14; ++y) {
      for (std::uint32_t x = 0; x < 14; ++x) {
        const std::size_t at =
            (std::size_t{200 + y} * faint.width + static_cast<std::size_t>(box.x) + x) * 3;
        faint.pixels[at] = faint.pixels[at + 1] = faint.pixels[at + 2] = 235;
      }
    }
  }
  ScanPageEntry& follow = pages.add_page(faint);
  follow.unreadable = 1;
  InputParts parts(test::roster_of(2));
  parts.input.assign = {storage::ScanAssignKind::kOne, "s1", 0, {}};
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->groups.size(), 1u);
  EXPECT_EQ(report->groups[0].pages, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(report->unreadable, (std::vector<std::uint32_t>{2}));
}

TEST(PageResultsTest, TheReportNeedsBoxesOnlyForSeveralUnheadedPagesWithAnUnreadableOne) {
  struct Case {
    const char* name;
    std::size_t pages;
    bool header;
    bool unreadable;
    bool needs;
  };
  const Case kCases[] = {
      {"one page", 1, false, true, false},
      {"two pages, one unreadable", 2, false, true, true},
      {"two readable pages", 2, false, false, false},
      {"a header page", 2, true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession pages;
    for (std::size_t i = 0; i < c.pages; ++i) pages.add_page();
    pages.session.pages.rbegin()->second.unreadable = c.unreadable ? 1 : 0;
    pages.session.pages.begin()->second.reading.has_student_label = c.header;
    InputParts parts(test::roster_of(2));
    auto report = analyse_pages(pages.session, parts.input);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->needs_boxes, c.needs);
  }
}

TEST(PageResultsTest, TurnedPagesAndTheCountsOfStampsAndUnlistedNames) {
  AnalysisSession pages;
  pages.add_page().turns = 1;
  pages.add_page();
  ScanPageEntry& third = pages.add_page();
  third.turns = 3;
  third.unresolved_names = 2;
  third.table_rows.resize(1);
  third.stamps = {{"s1", "학생01", {1, 1, 10, 10}}};
  pages.session.pages[1].unresolved_names = 1;
  InputParts parts(test::roster_of(2));
  parts.input.assign = {storage::ScanAssignKind::kOne, "s1", 0, {}};
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->turned, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(report->turned_by, (std::vector<std::uint32_t>{90, 270}));
  EXPECT_EQ(report->stamped, 1u);
  EXPECT_EQ(report->unlisted, 3u);
  EXPECT_EQ(report->assign, "one");
}

}  // namespace
}  // namespace mireudam::scan
