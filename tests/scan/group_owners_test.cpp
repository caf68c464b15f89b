// The owners of the page groups: the unknown road with and without a roster or a recogniser, the
// stroke-code scorer's owners and shares, the order check's probing and its shifted groups, the
// capacity rule, the reason texts and the missing students.
#include "scan/session/group_owners.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "base/log_capture.h"
#include "scan/session/page_analysis.h"

namespace mireudam::scan {
namespace {

using test::AnalysisSession;
using test::InputParts;

// Head pages whose name boxes carry `codes` (and number boxes too when asked), one per page.
void add_heads(AnalysisSession& pages, const std::vector<int>& codes, bool numbers = false) {
  for (int code : codes) {
    // Without `numbers` the page has no strokes in the number box and no number field either, so
    // the name is the only thing there is to read.
    ScanPageEntry& entry = pages.add_page(test::coded_page(code, numbers ? code : 0));
    entry.reading.has_student_label = true;
    entry.reading.name_box = test::field_at(test::kNameBox, LabelKind::Name);
    if (numbers) entry.reading.number_box = test::field_at(test::kNumberBox, LabelKind::Number);
  }
}

// Gives the codes 1 to `count`, so that page by page the names agree with the roster order. The
// tests then change single entries to make a page disagree.
std::vector<int> range_codes(int count) {
  std::vector<int> codes;
  for (int i = 1; i <= count; ++i) codes.push_back(i);
  return codes;
}

TEST(GroupOwnersTest, UnknownWithoutRosterOrRecogniserLeavesTheGroupsUnmatched) {
  AnalysisSession pages;
  add_heads(pages, {1, 2});
  // An empty roster is reported as the reason on its own, before any question of a recogniser. The
  // same session is analysed again below with a roster, so a second analysis of pages already read
  // has to work too.
  InputParts empty({});
  auto no_roster = analyse_pages(pages.session, empty.input);
  ASSERT_TRUE(no_roster) << no_roster.error();
  EXPECT_EQ(no_roster->unmatched, "이 반 명단이 없어 학생을 맞출 수 없어요.");
  ASSERT_EQ(no_roster->groups.size(), 2u);
  for (const ScanGroup& group : no_roster->groups)
    EXPECT_EQ(group.status, ScanGroupStatus::kUnmatched);
  EXPECT_TRUE(no_roster->batch);
  EXPECT_TRUE(no_roster->missing.empty());

  InputParts parts(test::roster_of(3));
  // A text in place of the model is the reason why there is none. The teacher sees a fixed
  // sentence in `unmatched`, while this reason goes to the log.
  parts.input.handwriting = std::string("손글씨 인식 모델 파일이 없습니다");
  // Capturing starts after the first analysis, so the lines counted below come from the second one
  // alone.
  log::ScopedCapture capture;
  auto no_model = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(no_model) << no_model.error();
  EXPECT_EQ(no_model->unmatched, "이 PC에서 손글씨를 읽을 수 없어 학생을 직접 골라 주세요.");
  std::size_t warnings = 0;
  for (const std::string& line : capture.lines()) {
    if (line.find("손글씨 인식을 쓸 수 없습니다: 손글씨 인식 모델 파일이 없습니다") !=
        std::string::npos) {
      ++warnings;
    }
    // The log must not hold a student's name, so each captured line is searched for every name on
    // the roster, not only the warning.
    for (const auto& row : parts.input.roster) EXPECT_EQ(line.find(row.name), std::string::npos);
  }
  // The warning belongs to the analysis as a whole: two groups without a reading still give one
  // line.
  EXPECT_EQ(warnings, 1u);
  for (const ScanGroup& group : no_model->groups)
    EXPECT_EQ(group.status, ScanGroupStatus::kUnmatched);
}

TEST(GroupOwnersTest, TheScorerOwnsEachGroupByItsCodes) {
  AnalysisSession pages;
  // The codes are shuffled against the roster, so an owner taken from the page's position would be
  // wrong. The first page carries code 3 in both boxes and has to go to s3.
  add_heads(pages, {3, 1, 6, 2, 5, 4}, true);
  InputParts parts(test::roster_of(6));
  auto scorer = std::make_shared<test::StrokeScorer>(parts.input.roster);
  parts.input.handwriting = handocr::SharedHandwritingModel(scorer);
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->groups.size(), 6u);
  const std::vector<std::string> owners = {"s3", "s1", "s6", "s2", "s5", "s4"};
  for (std::size_t g = 0; g < 6; ++g) {
    SCOPED_TRACE(g);
    const ScanGroup& group = report->groups[g];
    EXPECT_EQ(group.status, ScanGroupStatus::kAuto);
    EXPECT_EQ(group.student_id, owners[g]);
    EXPECT_FALSE(group.why.has_value());
    // The owner and the three likeliest others: all but a few millionths of the shares.
    ASSERT_EQ(group.candidates.size(), 4u);
    EXPECT_EQ(group.candidates[0].student_id, owners[g]);
    double sum = 0;
    for (const ScanCandidate& candidate : group.candidates) sum += candidate.share.value_or(0);
    // Six students compete but only four are listed, so the sum falls short of 1 by the shares of
    // the other two. The lower side is given 2e-5 for that, while the next line allows only
    // rounding above 1.
    EXPECT_NEAR(sum, 1.0, 2e-5);
    EXPECT_LE(sum, 1.0 + 1e-6);
    EXPECT_TRUE(group.name_crop.has_value());
    EXPECT_TRUE(group.number_crop.has_value());
  }
  EXPECT_TRUE(report->missing.empty());
  EXPECT_FALSE(report->unmatched.has_value());
  // One name and one number reading per group, in group order.
  EXPECT_EQ(scorer->asked(), (std::vector<int>{3, 3, 1, 1, 6, 6, 2, 2, 5, 5, 4, 4}));
}

TEST(GroupOwnersTest, WithEveryStudentACandidateTheSharesSumToOne) {
  AnalysisSession pages;
  // Four students and a list of four: nobody is left out of the candidates, so the tolerance on
  // the sum below is 1e-6, only enough for rounding, where the six-student test needs 2e-5.
  add_heads(pages, {2, 4, 1, 3}, true);
  InputParts parts(test::roster_of(4));
  parts.input.handwriting =
      handocr::SharedHandwritingModel(std::make_shared<test::StrokeScorer>(parts.input.roster));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  for (const ScanGroup& group : report->groups) {
    SCOPED_TRACE(group.index);
    EXPECT_EQ(group.status, ScanGroupStatus::kAuto);
    ASSERT_EQ(group.candidates.size(), 4u);
    double sum = 0;
    for (const ScanCandidate& candidate : group.candidates) sum += candidate.share.value_or(0);
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

TEST(GroupOwnersTest, StudentsOwningNoGroupAreMissingInRosterOrder) {
  AnalysisSession pages;
  // Only names are written here, no numbers. Codes 4 and 1 leave s2 and s3 without a group, and
  // the two must be listed by roster place, whatever the order of the pages.
  add_heads(pages, {4, 1});
  InputParts parts(test::roster_of(4));
  parts.input.handwriting =
      handocr::SharedHandwritingModel(std::make_shared<test::StrokeScorer>(parts.input.roster));
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->missing.size(), 2u);
  EXPECT_EQ(report->missing[0], (ScanStudentRef{"s2", 2, parts.input.roster[1].name}));
  EXPECT_EQ(report->missing[1], (ScanStudentRef{"s3", 3, parts.input.roster[2].name}));
}

TEST(GroupOwnersTest, AScorerFailureEndsTheAnalysisWithItsText) {
  struct Case {
    const char* name;
    storage::ScanAssign assign;
  };
  // Both roads that ask the scorer are tried: a default assignment takes the unknown road, and
  // kOrder takes the order check. On either one a scorer failure fails the whole analysis instead
  // of leaving groups unmatched, as a missing model does.
  const Case kCases[] = {
      {"unknown", {}},
      {"order check", {storage::ScanAssignKind::kOrder, "", 1, {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AnalysisSession pages;
    add_heads(pages, {1, 2});
    InputParts parts(test::roster_of(2));
    parts.input.assign = c.assign;
    auto scorer = std::make_shared<test::StrokeScorer>(parts.input.roster);
    // Set before the analysis, so that the very first reading fails. The scorer's own text must
    // come back unchanged as the error.
    scorer->fails = true;
    parts.input.handwriting = handocr::SharedHandwritingModel(scorer);
    auto report = analyse_pages(pages.session, parts.input);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "손글씨 인식이 멈췄습니다");
    // A failed analysis must not leave a form behind in the session.
    EXPECT_FALSE(pages.session.form.has_value());
  }
}

TEST(GroupOwnersTest, CapacityGrowsOnlyPastATwentyPercentSurplus) {
  struct Case {
    std::size_t readings, rows;
    std::uint32_t capacity;
  };
  // Up to 1.2 readings per row the capacity stays 1, and above that it is the ratio rounded up. 36
  // over 30 is exactly 1.2 and gives 1, 37 over 30 gives 2, and 100 over 30 is 3.33 and gives 4.
  // No readings or no rows give 1, without a division by zero.
  const Case kCases[] = {{40, 30, 2}, {36, 30, 1},  {37, 30, 2}, {2, 1, 2},
                         {1, 1, 1},   {100, 30, 4}, {0, 30, 1},  {5, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.readings << " over " << c.rows);
    EXPECT_EQ(owner_capacity(c.readings, c.rows), c.capacity);
  }
}

TEST(GroupOwnersTest, ReasonCodesHaveTheirTexts) {
  struct Case {
    std::uint8_t code;
    bool name_crop;
    std::optional<std::string> text;
  };
  // Only code 4 depends on the second argument: a group that has a name crop lacks the number box,
  // and one without lacks the name box. Codes from 6 on have no text, and 255 stands in for the
  // far end of the range.
  const Case kCases[] = {
      {0, true, "글씨가 흐림"},
      {1, true, "학번·이름 불일치"},
      {2, true, "같은 학생 과제가 또 있음"},
      {3, false, "칸 비어 있음"},
      {4, false, "이름 칸 없음"},
      {4, true, "학번 칸 없음"},
      {5, true, "읽은 이름과 다름"},
      {6, true, std::nullopt},
      {255, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(owner_reason_text(c.code, c.name_crop), c.text);
  }
}

// An order session: one head page per present student, the name boxes carrying `codes`.
struct OrderRun {
  AnalysisSession pages;
  InputParts parts;
  // Kept beside the report so that a test can see through asked() which pages were read and in
  // which order.
  std::shared_ptr<test::StrokeScorer> scorer;
  // Starts as a failure, because a result needs a value before the constructor's body has run the
  // analysis.
  Result<ScanReport> report = fail(std::string("not run"));

  // Runs the whole analysis while constructing, so everything that shapes a run has to come in as
  // an argument. A test has to assert `report` before using anything in it.
  OrderRun(const std::vector<int>& codes, std::size_t roster, double other_score = -6.0)
      : parts(test::roster_of(roster)) {
    add_heads(pages, codes);
    parts.input.assign = {storage::ScanAssignKind::kOrder, "", 1, {}};
    // The students beyond the last page are marked absent, so pages and present students pair up
    // one to one. Six codes with a roster of ten make s7 to s10 absent; left present, they would
    // be students without a page.
    for (std::size_t i = codes.size(); i < roster; ++i) {
      parts.input.assign.absent.push_back(parts.input.roster[i].id);
    }
    scorer = std::make_shared<test::StrokeScorer>(parts.input.roster);
    // The score given to each student whose code does not match: the lower it is, the surer the
    // reading. At the default of -6, a window of seven rows gives 1 / (1 + 6 e^-6), about 0.985,
    // well over the 0.9 that a mismatch needs.
    scorer->other_score = other_score;
    parts.input.handwriting = handocr::SharedHandwritingModel(scorer);
    report = analyse_pages(pages.session, parts.input);
  }

  // Reads through `report` without a check, so it may be called only after the test has asserted
  // that the report is there.
  std::vector<ScanGroupStatus> statuses() const {
    std::vector<ScanGroupStatus> out;
    for (const ScanGroup& group : report->groups) out.push_back(group.status);
    return out;
  }
};

TEST(GroupOwnersTest, TheOrderCheckProbesEveryThirdGroupAndTheLast) {
  OrderRun run(range_codes(10), 10);
  ASSERT_TRUE(run.report) << run.report.error();
  // The numbers are the codes on the pages, so these are groups 9, 6, 3 and 0, read from the back.
  // The other six groups are never read and are still kAuto, on the strength of the order alone.
  EXPECT_EQ(run.scorer->asked(), (std::vector<int>{10, 7, 4, 1}));
  for (const ScanGroup& group : run.report->groups) {
    EXPECT_EQ(group.status, ScanGroupStatus::kAuto);
    EXPECT_EQ(group.student_id, fmt::format("s{}", group.index + 1));
  }
  EXPECT_FALSE(run.report->shift_from.has_value());
  EXPECT_FALSE(run.report->unmatched.has_value());

  // Group 6 reads as student 9: its neighbours 7 and then 5 are checked too.
  std::vector<int> codes = range_codes(10);
  codes[6] = 9;
  OrderRun shifted(codes, 10);
  ASSERT_TRUE(shifted.report) << shifted.report.error();
  // Group 6 answers 9 where 7 is due, so group 7 (code 8) and then group 5 (code 6) are read as
  // well. Both agree with the order, so the search goes no further out and the regular probes go
  // on with groups 3 and 0.
  EXPECT_EQ(shifted.scorer->asked(), (std::vector<int>{10, 9, 8, 6, 4, 1}));
  const ScanGroup& group = shifted.report->groups[6];
  EXPECT_EQ(group.status, ScanGroupStatus::kCheck);
  EXPECT_EQ(group.why, "읽은 이름과 다름");
  // The order still decides the owner, and the reading only raises a doubt. So s7 stays and leads
  // the candidates without a share, having come from the order, while s9, the student read,
  // follows with its share.
  EXPECT_EQ(group.student_id, "s7");
  ASSERT_EQ(group.candidates.size(), 2u);
  EXPECT_EQ(group.candidates[0], (ScanCandidate{"s7", std::nullopt}));
  EXPECT_EQ(group.candidates[1].student_id, "s9");
  ASSERT_TRUE(group.candidates[1].share.has_value());
  EXPECT_GE(*group.candidates[1].share, 0.9f);
  // One disagreeing group between two that agree is a single mix-up, not a shift.
  EXPECT_FALSE(shifted.report->shift_from.has_value());
}

TEST(GroupOwnersTest, NeighbouringShiftedGroupsGiveWhereTheShiftStarts) {
  // From group 4 on, each page holds the next student's name.
  std::vector<int> codes = range_codes(10);
  // Group 4 now holds code 6, group 5 code 7 and group 6 code 8, while group 7 keeps its own 8 and
  // agrees again. Of the three, only group 6 is a regular probe; groups 5 and 4 are found by
  // following the neighbours back from it.
  codes[4] = 6;
  codes[5] = 7;
  codes[6] = 8;
  OrderRun run(codes, 10);
  ASSERT_TRUE(run.report) << run.report.error();
  using S = ScanGroupStatus;
  EXPECT_EQ(run.statuses(), (std::vector<S>{S::kAuto, S::kAuto, S::kAuto, S::kAuto, S::kCheck,
                                            S::kCheck, S::kCheck, S::kAuto, S::kAuto, S::kAuto}));
  // The groups count from 0 and this value from 1, so group 4, the first of the three that
  // disagree, gives 5. With one page to a group, that is its page number as well.
  EXPECT_EQ(run.report->shift_from, 5u);
  EXPECT_EQ(run.report->groups[4].candidates[1].student_id, "s6");

  // Only the last of six groups shifted: no start of a shift, still a group to check.
  std::vector<int> last = range_codes(6);
  // In a run of six groups the regular probes are 0 and 3, so group 5 is read only because the
  // last group always is. Code 7 belongs to s7, who is marked absent here, so a reading must be
  // able to name absent students too.
  last[5] = 7;
  OrderRun single(last, 10);
  ASSERT_TRUE(single.report) << single.report.error();
  EXPECT_EQ(single.statuses(),
            (std::vector<S>{S::kAuto, S::kAuto, S::kAuto, S::kAuto, S::kAuto, S::kCheck}));
  EXPECT_FALSE(single.report->shift_from.has_value());
  EXPECT_EQ(single.report->groups[5].why, "읽은 이름과 다름");
}

TEST(GroupOwnersTest, AReadingBelowNinetyPercentLeavesTheGroupAuto) {
  struct Case {
    const char* name;
    double other_score;  // seven window rows: p = 1 / (1 + 6 e^s)
    ScanGroupStatus status;
  };
  // With s = -3.88, 6 e^s is 0.1239 and p is 0.8898, too little to contradict the order; with s =
  // -4.0 it is 0.1099 and p is just over 0.90, enough for a check. The two cases enclose the
  // threshold of 0.9 closely.
  const Case kCases[] = {
      {"p 0.8898", -3.88, ScanGroupStatus::kAuto},
      {"p 0.9009", -4.0, ScanGroupStatus::kCheck},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> codes = range_codes(6);
    codes[3] = 5;
    // Six pages but a roster of ten: the window can hold the seven rows that the formula counts on
    // only if the roster is longer than the list of pages. With fewer rows both values of p would
    // rise.
    OrderRun run(codes, 10, c.other_score);
    ASSERT_TRUE(run.report) << run.report.error();
    EXPECT_EQ(run.report->groups[3].status, c.status);
  }
}

TEST(GroupOwnersTest, WithoutTheRecogniserTheOrderIsTrusted) {
  AnalysisSession pages;
  // The names on the pages contradict the order, but without a recogniser nothing reads them, so
  // every group keeps the student its place gives it.
  add_heads(pages, {3, 1, 2});
  InputParts parts(test::roster_of(3));
  parts.input.assign = {storage::ScanAssignKind::kOrder, "", 1, {}};
  parts.input.handwriting = std::string("손글씨 인식 모델 파일이 없습니다");
  log::ScopedCapture capture;
  auto report = analyse_pages(pages.session, parts.input);
  ASSERT_TRUE(report) << report.error();
  for (const ScanGroup& group : report->groups) EXPECT_EQ(group.status, ScanGroupStatus::kAuto);
  EXPECT_FALSE(report->unmatched.has_value());
  EXPECT_FALSE(report->shift_from.has_value());
  // An order works without readings, so a missing model is not worth a warning here, unlike on the
  // unknown road.
  EXPECT_FALSE(capture.contains("손글씨 인식을 쓸 수 없습니다"));
}

TEST(GroupOwnersTest, ReportGroupsTakeTheDecisionsStatusReasonAndCandidates) {
  std::vector<GroupRecord> records(3);
  records[0].pages = {1};
  records[0].head_page = 1;
  // This one crop matters twice: it becomes the group's name crop, and its presence decides which
  // text reason code 4 gets.
  records[0].crops.names.push_back(
      {ocr::GrayPicture{4, 4, std::vector<std::uint8_t>(16, 0)}, true, {}});
  records[1].pages = {2};
  records[1].head_page = 2;
  records[2].pages = {3};
  const auto roster = test::roster_of(2);
  std::vector<OwnerDecision> decisions(3);
  // The owner and the candidates are roster rows counted from 0, so row 1 is s2 and row 0 is s1.
  // The 1 before the last value comes out as kCheck, and the last value, 4, is the reason code.
  decisions[0] = {1, {{1, 0.75}, {0, std::nullopt}}, 0.75, 1, 4};
  decisions[1] = {std::nullopt, {}, 0, 2, 3};
  // Names an owner and would count as settled, but its record never got a head page, and that
  // outweighs the decision.
  decisions[2] = {0, {}, 1.0, 0, 9};
  const std::vector<ScanGroup> groups = make_report_groups(records, decisions, roster, false);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].status, ScanGroupStatus::kCheck);
  EXPECT_EQ(groups[0].why, "학번 칸 없음");
  EXPECT_EQ(groups[0].student_id, "s2");
  EXPECT_EQ(groups[0].candidates,
            (std::vector<ScanCandidate>{{"s2", 0.75f}, {"s1", std::nullopt}}));
  EXPECT_TRUE(groups[0].name_crop.has_value());
  // Making the report groups also writes the chosen roster row back into the records, so the call
  // changes its first argument.
  EXPECT_EQ(records[0].owner, 1u);
  EXPECT_EQ(groups[1].status, ScanGroupStatus::kNone);
  EXPECT_EQ(groups[1].why, "칸 비어 있음");
  EXPECT_FALSE(groups[1].student_id.has_value());
  // A group without a head page has nobody, whatever its decision; code 9 has no text.
  EXPECT_EQ(groups[2].status, ScanGroupStatus::kNobody);
  EXPECT_FALSE(groups[2].why.has_value());

  // Without decisions every group has nobody, even those whose records have a head page and were
  // given an owner by the call above.
  const std::vector<ScanGroup> wide = make_report_groups(records, std::nullopt, roster, true);
  for (const ScanGroup& group : wide) EXPECT_EQ(group.status, ScanGroupStatus::kNobody);
}

}  // namespace
}  // namespace mireudam::scan
