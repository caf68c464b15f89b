// The page analysis as a whole over made-up sessions: the form in force, the class-wide decision
// and the stamps, the page groups of every assignment, the failures and what they leave behind.
#include "scan/session/page_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "scan/measures/header_bands.h"

namespace mireudam::scan {
namespace {

using test::AnalysisSession;
using test::InputParts;

// A header page whose name box carries `strokes` bars and was found by the reading.
ScanPageEntry& add_head(AnalysisSession& pages, int strokes) {
  // Sets both the flag that makes this a header page and the box that its name is read from. The
  // entry is returned by reference, so a test can change it inside the session.
  ScanPageEntry& entry = pages.add_page(test::coded_page(strokes, 0));
  entry.reading.has_student_label = true;
  entry.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  return entry;
}

// Reduces a report to its page numbers, which start at 1, in the order of its groups.
std::vector<std::vector<std::uint32_t>> group_pages(const ScanReport& report) {
  std::vector<std::vector<std::uint32_t>> pages;
  for (const ScanGroup& group : report.groups) pages.push_back(group.pages);
  return pages;
}

// A header page opens a group and the plain pages after it join. With headers at 0, 2 and 3, page
// 2 joins page 1, and pages 3 and 4 stand alone. Pages before the first header have no one to
// belong to: with headers at 1 and 3, page 1 forms a group of status kNobody.
TEST(PageAnalysisTest, UnknownAssignmentGroupsThePagesByTheirHeaderPages) {
  struct Case {
    const char* name;
    // Index i stands for page i + 1.
    std::vector<bool> headers;
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<ScanGroupStatus> statuses;
  };
  const Case kCases[] = {
      {"headers at 0, 2 and 3",
       {true, false, true, true},
       {{1, 2}, {3}, {4}},
       {ScanGroupStatus::kUnmatched, ScanGroupStatus::kUnmatched, ScanGroupStatus::kUnmatched}},
      {"headers at 1 and 3",
       {false, true, false, true},
       {{1}, {2, 3}, {4}},
       {ScanGroupStatus::kNobody, ScanGroupStatus::kUnmatched, ScanGroupStatus::kUnmatched}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession pages;
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      if (c.headers[i]) {
        // A different bar count for each header page, so that no two name boxes look the same.
        add_head(pages, static_cast<int>(i) + 1);
      } else {
        pages.add_page();
      }
    }
    // No assignment is set, so the input's default applies, which the report names "unknown".
    InputParts parts(test::roster_of(3));
    auto report = analyse_pages(pages.session, parts.input);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(group_pages(*report), c.groups);
    std::vector<ScanGroupStatus> statuses;
    for (const ScanGroup& group : report->groups) statuses.push_back(group.status);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(report->assign, "unknown");
    EXPECT_TRUE(report->batch);
  }
}

TEST(PageAnalysisTest, OneStudentAndOrderAssignmentsGroupByTheirOwnRule) {
  InputParts one(test::roster_of(3));
  // One student takes every page, and header pages play no part: the three plain pages become a
  // single group.
  one.input.assign = {storage::ScanAssignKind::kOne, "s2", 0, {}};
  AnalysisSession three;
  for (int i = 0; i < 3; ++i) three.add_page();
  auto single = analyse_pages(three.session, one.input);
  ASSERT_TRUE(single) << single.error();
  ASSERT_EQ(single->groups.size(), 1u);
  EXPECT_EQ(single->groups[0].pages, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(single->groups[0].status, ScanGroupStatus::kAuto);
  EXPECT_EQ(single->groups[0].student_id, "s2");
  // s1 and s3 have no page either, but with a single chosen student they are not reported as
  // missing.
  EXPECT_TRUE(single->missing.empty());

  // A `per` of 0 counts as 1: one page per present student, in roster order.
  InputParts order(test::roster_of(4));
  // Of four students s2 is absent, so three present students at one page each fit the three pages
  // exactly.
  order.input.assign = {storage::ScanAssignKind::kOrder, "", 0, {"s2"}};
  auto ordered = analyse_pages(three.session, order.input);
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_EQ(group_pages(*ordered), (std::vector<std::vector<std::uint32_t>>{{1}, {2}, {3}}));
  std::vector<std::string> owners;
  // A group without a student becomes an empty string, so it fails the comparison below and does
  // not throw.
  for (const ScanGroup& group : ordered->groups) owners.push_back(group.student_id.value_or(""));
  EXPECT_EQ(owners, (std::vector<std::string>{"s1", "s3", "s4"}));
  // The absent student is reported with number and name, though no page was expected from s2.
  ASSERT_EQ(ordered->missing.size(), 1u);
  EXPECT_EQ(ordered->missing[0].student_id, "s2");
  EXPECT_EQ(ordered->missing[0].no, 2u);
  EXPECT_EQ(ordered->missing[0].name, order.input.roster[1].name);
}

// A drawn form normally replaces the session's form, as a later test shows. An analysis that fails
// must not get that far, so the form may be stored only once nothing can fail on the assignment
// any more.
TEST(PageAnalysisTest, FailuresGiveNoReportAndLeaveTheSessionsFormAlone) {
  storage::FormTemplate earlier;
  earlier.id = "earlier";
  earlier.name = "지난 양식";

  struct Case {
    const char* name;
    storage::ScanAssign assign;
    std::size_t roster;
    std::size_t pages;
    std::string error;
  };
  // 25 students less the absent one are 24, and at 2 pages each they need 48. The case supplies
  // 47, one short.
  std::vector<std::string> absent = {"s25"};
  const Case kCases[] = {
      {"order that no longer fits",
       {storage::ScanAssignKind::kOrder, "", 2, absent},
       25,
       47,
       "24명 × 2쪽 = 48쪽인데 파일은 47쪽이에요."},
      {"one student off the roster",
       {storage::ScanAssignKind::kOne, "s9", 0, {}},
       3,
       2,
       "그 학생이 이 반 명단에 없어요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession pages;
    for (std::size_t i = 0; i < c.pages; ++i) pages.add_page();
    // Both values differ from those of a fresh session, so an overwrite would be noticed.
    pages.session.form = earlier;
    pages.session.form_saved_before = true;
    InputParts parts(test::roster_of(c.roster));
    parts.input.assign = c.assign;
    // A usable box, so that there is a new form that could wrongly replace the earlier one.
    parts.input.drawn_form =
        storage::DrawnForm{test::relative(test::kNameBox), std::nullopt, std::nullopt};
    auto report = analyse_pages(pages.session, parts.input);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error);
    EXPECT_EQ(pages.session.form, earlier);
    EXPECT_TRUE(pages.session.form_saved_before);
  }
}

TEST(PageAnalysisTest, AHeadPageThatCannotBeDecodedEndsTheAnalysisWithTheDecodersText) {
  AnalysisSession pages;
  ScanPageEntry& head = add_head(pages, 1);
  // Only the stored picture is dropped. The reading stays, so the page still counts as a header
  // page and the failure appears when its picture is opened.
  head.file.reset();
  InputParts parts(test::roster_of(2));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_FALSE(report);
  // rfind with position 0 tests for a prefix. The rest is the decoder's own text and is left open.
  EXPECT_EQ(report.error().rfind("그림을 열지 못했습니다: ", 0), 0u) << report.error();

  // The first page is decoded for the report's picture when no group has a head.
  AnalysisSession plain;
  plain.add_page().file.reset();
  auto first = analyse_pages(plain.session, parts.input);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().rfind("그림을 열지 못했습니다: ", 0), 0u) << first.error();
}

// The pages carry the same words as the saved form, so that form is a candidate for them. The
// drawn one still wins: the session ends up with a form of another id, marked and not saved
// before.
TEST(PageAnalysisTest, ADrawnFormDecidesTheHeaderPagesAndIsKept) {
  InputParts parts(test::roster_of(2));
  parts.input.saved_forms = {storage::FormTemplate{"saved",
                                                   "저장",
                                                   {"과학탐구", "활동지"},
                                                   test::relative(test::kNameBox),
                                                   std::nullopt,
                                                   {},
                                                   "2025-01-01T00:00:00.000Z"}};
  struct Case {
    const char* name;
    storage::DrawnForm drawn;
    std::size_t groups;
    bool has_boxes;
  };
  storage::RelBox thin = test::relative(test::kNameBox);
  // Too thin to be used as a box. The form is still kept, but without a name box.
  thin.w = 0.004f;
  const Case kCases[] = {
      {"a usable name box: every page a header page",
       {test::relative(test::kNameBox), std::nullopt, std::nullopt},
       3,
       true},
      {"only a 0.004-wide box: the pages' own flags", {thin, std::nullopt, std::nullopt}, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession pages;
    for (int i = 0; i < 3; ++i) {
      ScanPageEntry& entry = pages.add_page(test::coded_page(i + 1, 0));
      entry.reading.top_texts = {"과학탐구", "활동지"};
    }
    // Only page 1 has a flag of its own. It decides the second case, where all three pages form
    // one group. In the first case the drawn box makes each page a header page, which gives three
    // groups.
    pages.session.pages[1].reading.has_student_label = true;
    pages.session.pages[1].reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
    // The input is shared by the cases and only its drawn form changes. The session is new each
    // time, because an analysis changes it.
    parts.input.drawn_form = c.drawn;
    auto report = analyse_pages(pages.session, parts.input);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->groups.size(), c.groups);
    ASSERT_TRUE(report->form.has_value());
    EXPECT_TRUE(report->form->marked);
    EXPECT_FALSE(report->form->saved_before);
    EXPECT_EQ(report->form->name, "과제");
    ASSERT_TRUE(pages.session.form.has_value());
    EXPECT_NE(pages.session.form->id, "saved");
    EXPECT_EQ(pages.session.form->name_box.has_value(), c.has_boxes);
    EXPECT_FALSE(pages.session.form_saved_before);
  }
}

TEST(PageAnalysisTest, AClassTableMakesTheMaterialClassWideUnlessTheFormHasBoxes) {
  // Page 1 has the class table and two stamps, page 2 is a header page with one stamp. Every
  // session below starts from these three stamps, as an analysis may remove some.
  auto build = [](AnalysisSession& pages) {
    ScanPageEntry& table = pages.add_page();
    table.table_rows.resize(2);
    table.stamps = {{"s1", "학생01", {10, 10, 40, 12}}, {"s2", "학생02", {10, 30, 40, 12}}};
    ScanPageEntry& other = pages.add_page(test::coded_page(1, 0));
    other.stamps = {{"s1", "학생01", {10, 10, 40, 12}}};
    other.reading.has_student_label = true;
    other.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
  };
  InputParts parts(test::roster_of(2));

  AnalysisSession wide;
  build(wide);
  parts.input.drawn_form = storage::DrawnForm{};  // no box: as if none were drawn
  auto class_wide = analyse_pages(wide.session, parts.input);
  ASSERT_TRUE(class_wide) << class_wide.error();
  EXPECT_TRUE(class_wide->class_wide);
  EXPECT_FALSE(class_wide->batch);
  EXPECT_FALSE(class_wide->form.has_value());
  ASSERT_EQ(class_wide->groups.size(), 1u);
  EXPECT_EQ(class_wide->groups[0].status, ScanGroupStatus::kNobody);
  EXPECT_EQ(class_wide->groups[0].pages, (std::vector<std::uint32_t>{1, 2}));
  // Class-wide, the stamps of both pages count: 2 + 1.
  EXPECT_EQ(class_wide->stamped, 3u);

  AnalysisSession boxed;
  build(boxed);
  parts.input.drawn_form =
      storage::DrawnForm{test::relative(test::kNameBox), std::nullopt, std::nullopt};
  auto not_wide = analyse_pages(boxed.session, parts.input);
  ASSERT_TRUE(not_wide) << not_wide.error();
  // The drawn box outweighs the table, so the pages are treated as students' work. Page 2 then
  // loses its stamp while the table page keeps both, which leaves 2.
  EXPECT_FALSE(not_wide->class_wide);
  EXPECT_EQ(not_wide->stamped, 2u);
  EXPECT_TRUE(boxed.session.pages[2].stamps.empty());
  EXPECT_EQ(boxed.session.pages[1].stamps.size(), 2u);

  // Class-wide by assignment: no form kept even with a drawn form.
  AnalysisSession assigned;
  build(assigned);
  // The drawn form set for the previous session is still in the input, and the assignment
  // overrides it.
  parts.input.assign = {storage::ScanAssignKind::kClassWide, "", 0, {}};
  auto by_assign = analyse_pages(assigned.session, parts.input);
  ASSERT_TRUE(by_assign) << by_assign.error();
  EXPECT_TRUE(by_assign->class_wide);
  EXPECT_FALSE(by_assign->batch);
  EXPECT_FALSE(by_assign->form.has_value());
  EXPECT_FALSE(assigned.session.form.has_value());
}

// Counts by label, which tells the bands added by the analysis from the fields the page already
// had.
std::size_t band_areas(const ScanPageEntry& entry) {
  return static_cast<std::size_t>(
      std::count_if(entry.reading.fields.begin(), entry.reading.fields.end(),
                    [](const PageField& area) { return area.label == kTransferredBandReason; }));
}

// An analysis writes its band into the session, so the second one starts from a page that already
// has it. Running it again must neither add another band nor change the report.
TEST(PageAnalysisTest, ASecondAnalysisGivesTheSameReportAndStacksNoBands) {
  AnalysisSession pages;
  for (int i = 0; i < 2; ++i) {
    ScanPageEntry& head = add_head(pages, i + 1);
    // All three pages share these heading words, but only the first two are header pages. The
    // third looks like one without being one, so it is listed as suspect and gets the band.
    head.reading.top_texts = {"과학탐구", "활동지", "관찰기록"};
    head.reading.fields = {{"이름", test::kNameBox, 0, 0}, {"번호", test::kNumberBox, 0, 0}};
  }
  ScanPageEntry& follow = pages.add_page();
  follow.reading.top_texts = {"과학탐구", "활동지", "관찰기록"};
  // A field of the page's own, which has to survive both analyses and stay in front of the band.
  follow.reading.fields = {{"edge blob", {380, 500, 10, 10}, 0, 0}};
  InputParts parts(test::roster_of(2));

  auto first = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(first) << first.error();
  std::vector<std::size_t> bands;
  for (const auto& [page, entry] : pages.session.pages) bands.push_back(band_areas(entry));
  EXPECT_EQ(bands, (std::vector<std::size_t>{0, 0, 1}));
  EXPECT_EQ(first->suspect, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(pages.session.pages[3].reading.fields.front().label, "edge blob");

  auto second = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  std::vector<std::size_t> again;
  for (const auto& [page, entry] : pages.session.pages) again.push_back(band_areas(entry));
  EXPECT_EQ(again, bands);
  // The blob and one band. A stacked band would make it 3.
  EXPECT_EQ(pages.session.pages[3].reading.fields.size(), 2u);
}

// An empty session is no error under any of the four assignments. The order case passes because
// nobody at one page each needs 0 pages, which is what there is. The one-student case still needs
// s1 on the roster, since an unknown student is refused.
TEST(PageAnalysisTest, MissingInputsStillGiveAReport) {
  struct Case {
    const char* name;
    storage::ScanAssign assign;
    std::size_t roster;
  };
  const Case kCases[] = {
      {"unknown, no roster", {}, 0},
      {"one", {storage::ScanAssignKind::kOne, "s1", 0, {}}, 1},
      {"order of nobody", {storage::ScanAssignKind::kOrder, "", 1, {}}, 0},
      {"class-wide", {storage::ScanAssignKind::kClassWide, "", 0, {}}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession empty;
    InputParts parts(test::roster_of(c.roster));
    parts.input.assign = c.assign;
    auto report = analyse_pages(empty.session, parts.input);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->pages, 0u);
    // With no page there is no picture to open, so the report leaves it out.
    EXPECT_FALSE(report->first_page.has_value());
  }

  // A name field whose box is not a number, and no header page at all, are no failure either.
  AnalysisSession odd;
  ScanPageEntry& head = add_head(odd, 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons such as w <= 0 are false for NaN, so a simple range check would let this box
  // through to the cropping.
  head.reading.name_box->box = {nan, nan, nan, nan};
  odd.add_page();
  InputParts parts(test::roster_of(2));
  auto report = analyse_pages(odd.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  // The plain page joins the page before it, so the bad box costs no group.
  EXPECT_EQ(report->groups.size(), 1u);
}

TEST(PageAnalysisTest, TheReportCarriesTheClassAndItsBans) {
  AnalysisSession pages;
  pages.add_page();
  InputParts parts(test::roster_of(3));
  // Set out of order, with the second student left at the default of 3. The report must list the
  // values in ascending order.
  parts.input.roster[0].ban = 5;
  parts.input.roster[2].ban = 1;
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->class_name, "1학년 3반");
  EXPECT_EQ(report->roster, 3u);
  EXPECT_EQ(report->roster_bans, (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(report->pages, 1u);
  EXPECT_TRUE(report->first_page.has_value());
  // A single page without a header is not a batch.
  EXPECT_FALSE(report->batch);
}

}  // namespace
}  // namespace mireudam::scan
