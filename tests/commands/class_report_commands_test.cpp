/*
 * Seeds a small set of records into the harness store and checks what the class_report command
 * says about its classes. SetUp saves through the storage functions, not through commands. The
 * tests then look at two stages: gather returns the collected input, where a chosen text or trait
 * order can be read directly, while ok and refused go through the command and read its JSON or its
 * sentence. The expected counts and orders follow from the seed, so a record added to SetUp can
 * change the result of several tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "drafting/checks/internal/class_report_input.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"

namespace mireudam::commands::test {
namespace {

using ai::checks::OtherRecordText;
using ai::checks::PastReuseKind;
using nlohmann::json;
using storage::Draft;
using storage::DraftVersion;
using storage::Student;

constexpr const char* kClassGone = "반을 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.";
constexpr const char* kDeletedAt = "2026-03-01T00:00:00.000Z";

// The id is made from the text, so two versions of one draft need different texts to keep
// different ids. Without cited the sentences stay unset, which is not the same as an empty list;
// with it the whole text becomes one sentence that cites those notes.
DraftVersion version(storage::DraftVersionSource source, std::string text,
                     std::optional<std::vector<std::string>> cited = std::nullopt) {
  DraftVersion v;
  v.id = "V" + text;
  v.at = "2026-03-02T00:00:00.000Z";
  v.text = text;
  v.source = source;
  if (cited) v.sentences = std::vector<storage::DraftSentence>{{text, {"E1"}, *cited}};
  return v;
}

// Class H1 (homeroom) lists S2 twice, a deleted student and an unknown id; clubs C1 and C2 hold
// S1 and S2. S4's linked record of last year is deleted, so its same-named students count; S5's
// is live. Notes N1 to N4 carry trait tags for the trait orders.
class ClassReportCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    student("S1", 1, "가온");
    student("S2", 2, "나래");
    student("S3", 3, "다온");
    // S4 and S5 link to P2 and P1, which are saved only below, so save_student has to accept a
    // link to an id not stored yet.
    student("S4", 4, "라온", 2026, std::string("P2"));
    student("S5", 5, "마루", 2026, std::string("P1"));
    student("S9", 9, "사라짐", 2026, std::nullopt, true);
    student("P1", 5, "마루", 2025);
    student("P2", 4, "라온", 2025, std::nullopt, true);
    // Namesakes of S4 and S5. For S4 (라온, 2026) only Q3 qualifies: Q5 is of the same year and Q6
    // is deleted. Q4 shares S5's name but must stay unused, as S5 has a live link.
    student("Q3", 7, "라온", 2025);
    student("Q4", 8, "마루", 2025);
    student("Q5", 9, "라온", 2026);
    student("Q6", 9, "라온", 2024, std::nullopt, true);

    put_class("H1", storage::ClassKind::kHomeroom, {"S2", "S1", "S2", "S3", "S4", "S5", "S9", "없음"});
    put_class("C1", storage::ClassKind::kClub, {"S1", "S2"});
    put_class("C2", storage::ClassKind::kClub, {"S1", "S2"});

    note("N1", "S1", {"diligence", "care"});
    note("N3", "S3", {"diligence"});
    note("N4", "S3", {"collab"});

    draft("D10", "S1", "club", "다른 동아리에서 실험 장치를 만듦.", std::string("C2"));
    draft("D11", "S1", "club", "동아리에서 발표 자료를 준비함.", std::string("C1"));
    draft("D12", "S2", "club", "나래의 다른 동아리 글.", std::string("C2"));
    Draft s1 = make("D20", "S1", "behavior", "가온은 청소 시간에 먼저 나섬.");
    // Versions run from oldest to newest. The last one has no sentences, and the one before it,
    // which cites N1, must not be used in its place.
    s1.versions = {version(storage::DraftVersionSource::kAi, "앞선 AI 글.",
                           std::vector<std::string>{"N1"}),
                   version(storage::DraftVersionSource::kAi, "새 AI 글.")};
    put(s1);
    draft("D30", "S2", "behavior", "첫 초안에서 친구를 도움.", std::string("C2"));
    draft("D31", "S2", "behavior", "둘째 초안.");
    Draft s3 = make("D40", "S3", "behavior", "다온은 모둠 과제를 끝까지 맡음.");
    // The newest version is manual and cites nothing; the trait order comes from the AI version
    // before it, whose notes N3 and N4 carry diligence and then collab.
    s3.versions = {version(storage::DraftVersionSource::kAi, "AI 글.",
                           std::vector<std::string>{"N3", "N4"}),
                   version(storage::DraftVersionSource::kManual, "고친 글.")};
    put(s3);
    draft("D50", "S5", "behavior", "마루는 급식 당번을 성실히 함.");
    draft("D51", "S5", "career", "진로 탐색 활동에 참여함.");
    draft("D60", "P1", "behavior", "작년 마루의 행동 특성.");
    // Blank only if U+3000 counts as white space along with the space and the line break.
    draft("D61", "P1", "club", " \u3000\n");
    draft("D70", "Q3", "behavior", "작년 라온의 글.");
    draft("D71", "Q4", "behavior", "다른 마루의 글.");
    draft("D72", "Q5", "behavior", "같은 해 라온의 글.");
    draft("D73", "Q6", "behavior", "지운 라온의 글.");
  }

  // The write handle is local to each of these save helpers, so it is gone before a test calls a
  // command. ASSERT_TRUE in a void helper leaves only the helper: a failed save is reported, yet
  // SetUp carries on.
  void student(std::string id, std::uint32_t no, std::string name, std::uint32_t year = 2026,
               std::optional<std::string> previous = std::nullopt, bool deleted = false) {
    Student record = storage::test::make_student(std::move(id), "", 1, 1, no);
    record.name = std::move(name);
    record.school_year = year;
    record.previous_student_id = std::move(previous);
    if (deleted) record.meta.deleted_at = kDeletedAt;
    auto locked = harness_.store().write();
    ASSERT_TRUE(save_student(locked.state(), record, {}));
  }
  void put_class(std::string id, storage::ClassKind kind, std::vector<std::string> members,
                 bool deleted = false) {
    storage::Class record = storage::test::make_class(std::move(id), std::move(members));
    record.kind = kind;
    if (deleted) record.meta.deleted_at = kDeletedAt;
    auto locked = harness_.store().write();
    ASSERT_TRUE(save_class(locked.state(), record, {}));
  }
  void note(std::string id, std::string student_id, std::vector<std::string> traits) {
    storage::Note record = storage::test::make_note(std::move(id), std::move(student_id));
    record.fields.trait_tags = std::move(traits);
    record.fields.section_keys = std::vector<std::string>{"behavior"};
    auto locked = harness_.store().write();
    ASSERT_TRUE(save_note(locked.state(), record, {}));
  }
  // Builds the record without saving it, so that SetUp can attach versions before put stores it;
  // draft does both steps at once.
  static Draft make(std::string id, std::string student_id, std::string section, std::string text,
                    std::optional<std::string> class_id = std::nullopt) {
    Draft record = storage::test::make_draft(std::move(id), std::move(student_id),
                                             std::move(section), std::move(class_id));
    record.current = std::move(text);
    return record;
  }
  void put(const Draft& record) {
    auto locked = harness_.store().write();
    ASSERT_TRUE(save_draft(locked.state(), record, {}));
  }
  void draft(std::string id, std::string student_id, std::string section, std::string text,
             std::optional<std::string> class_id = std::nullopt) {
    put(make(std::move(id), std::move(student_id), std::move(section), std::move(text),
             std::move(class_id)));
  }

  // Calls the gathering step directly, without the command. On an error the test is marked failed
  // and an empty input comes back, so the caller's later checks run on no members instead of
  // reading a value that is not there.
  ai::checks::ClassReportInput gather(std::string_view class_id, std::string_view section) {
    auto input = ai::checks::gather_class_report(harness_.store(), class_id, section);
    EXPECT_TRUE(input) << input.error();
    return input ? std::move(*input) : ai::checks::ClassReportInput{};
  }
  // The reference points into input, or at a shared empty member when the id is not found. A
  // temporary input may be passed within one expression, but the result must not be kept after it.
  static const ai::checks::ReportMember& member(const ai::checks::ClassReportInput& input,
                                                std::string_view id) {
    for (const auto& m : input.members) {
      if (m.student_id == id) return m;
    }
    static const ai::checks::ReportMember kNone;
    ADD_FAILURE() << "no member " << id;
    return kNone;
  }
  json args(std::string class_id, std::string section) {
    return {{"classId", std::move(class_id)}, {"sectionKey", std::move(section)}};
  }
};

// H1's eight entries become five members: the second S2, the deleted S9 and the unknown id fall
// away, and the rest are sorted by number.
TEST_F(ClassReportCommandsTest, MembersOnceInNumberOrderWithTheirDraftsAndTraitOrders) {
  const ai::checks::ClassReportInput input = gather("H1", "behavior");
  EXPECT_EQ(input.limit_bytes, 900u);
  std::vector<std::string> ids;
  for (const auto& m : input.members) ids.push_back(m.student_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5"}));
  // A section kept once per student: the first draft counts, whatever its class.
  EXPECT_EQ(member(input, "S2").text, "첫 초안에서 친구를 도움.");
  // The newest AI version decides: without sentences there is no trait order.
  EXPECT_EQ(member(input, "S1").trait_order, std::nullopt);
  EXPECT_EQ(member(input, "S3").trait_order, "성실·책임 → 협업·소통");
  EXPECT_EQ(member(input, "S4").text, "");

  const nlohmann::ordered_json report = ok("class_report", args("H1", "behavior"));
  EXPECT_EQ(report.at("members"), 5);
  // S1, S2, S3 and S5 have a behavior text; S4 has no draft at all, so it counts as a member but
  // is listed as missing.
  EXPECT_EQ(report.at("written"), 4);
  ASSERT_EQ(report.at("missing").size(), 1u);
  EXPECT_EQ(report.at("missing")[0].at("studentId"), "S4");
  EXPECT_EQ(report.at("students")[1].at("studentId"), "S2");
  EXPECT_EQ(report.at("traitOrders")[0].at("studentIds"), json({"S3"}));
}

// The class id narrows the choice only when the class is of the kind the section is kept by:
// through C1 the club text of S1 is D11, through H1 it is D10.
TEST_F(ClassReportCommandsTest, PerClassSectionsTakeTheRequestedClassesDraft) {
  // C1 is a club and the club section is kept per club: S1's second draft is C1's, and S2's
  // only draft belongs to C2, so S2 has written nothing here.
  const ai::checks::ClassReportInput club = gather("C1", "club");
  EXPECT_EQ(member(club, "S1").text, "동아리에서 발표 자료를 준비함.");
  EXPECT_EQ(member(club, "S2").text, "");
  const nlohmann::ordered_json report = ok("class_report", args("C1", "club"));
  EXPECT_EQ(report.at("written"), 1);
  EXPECT_EQ(report.at("missing")[0].at("studentId"), "S2");

  // Asked from the homeroom, whose kind is not the section's, the first draft counts.
  EXPECT_EQ(member(gather("H1", "club"), "S1").text, "다른 동아리에서 실험 장치를 만듦.");
}

// D20 is not among S1's earlier texts because behavior is the section being reported. Both club
// drafts are, whichever club they belong to.
TEST_F(ClassReportCommandsTest, EarlierTextsComeFromOtherSectionsLastYearOrTheSameName) {
  const ai::checks::ClassReportInput input = gather("H1", "behavior");
  // Other sections carry the member's own school year, in section then draft order.
  EXPECT_EQ(member(input, "S1").others,
            (std::vector<OtherRecordText>{
                {PastReuseKind::kOtherSection, "club", 2026, "다른 동아리에서 실험 장치를 만듦."},
                {PastReuseKind::kOtherSection, "club", 2026, "동아리에서 발표 자료를 준비함."}}));
  // A live linked record is the only earlier source (the same-named Q4 is not), every section
  // included; its blank club draft is dropped.
  EXPECT_EQ(member(input, "S5").others,
            (std::vector<OtherRecordText>{
                {PastReuseKind::kOtherSection, "career", 2026, "진로 탐색 활동에 참여함."},
                {PastReuseKind::kOtherYear, "behavior", 2025, "작년 마루의 행동 특성."}}));
  // A deleted linked record falls back to live same-named students of other years only.
  EXPECT_EQ(member(input, "S4").others,
            (std::vector<OtherRecordText>{
                {PastReuseKind::kSameName, "behavior", 2025, "작년 라온의 글."}}));
}

TEST_F(ClassReportCommandsTest, ReusedEarlierTextsAreReported) {
  // Word for word the text of D50, hence the score of 1.0, above the pastReuse threshold of 0.8.
  // In SetUp it would become one more entry in S5's list of earlier texts, which another test
  // compares in full.
  draft("D52", "S5", "autonomy", "마루는 급식 당번을 성실히 함.");
  const nlohmann::ordered_json report = ok("class_report", args("H1", "behavior"));
  ASSERT_EQ(report.at("pastReuse").size(), 1u);
  EXPECT_EQ(report.at("pastReuse")[0],
            nlohmann::ordered_json::parse(R"({"studentId":"S5","no":5,"kind":"other_section",)"
                                          R"("sectionKey":"autonomy","schoolYear":2026,"score":1.0})"));
}

// The first case has both keys wrong and must still name the class, which shows that the class is
// checked before the section.
TEST_F(ClassReportCommandsTest, RefusalsArePlainSentencesClassFirst) {
  put_class("H0", storage::ClassKind::kHomeroom, {"S1"}, true);
  struct Case {
    const char* class_id;
    const char* section;
    std::string sentence;
  };
  const Case kCases[] = {
      {"없는반", "없는항목", kClassGone},
      {"H0", "behavior", kClassGone},
      {"H1", "없는항목", "알 수 없는 학교생활기록부 항목입니다: 없는항목"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.class_id);
    EXPECT_EQ(refused("class_report", args(c.class_id, c.section)), c.sentence);
  }
  EXPECT_NE(refused("class_report", {{"classId", "H1"}}), kClassGone);
}

TEST_F(ClassReportCommandsTest, AClassOfDeletedStudentsGivesAnEmptyCompleteReport) {
  // Neither entry is a live student, so the means are taken over nobody and must come out as zero.
  put_class("K0", storage::ClassKind::kHomeroom, {"S9", "없음"});
  const dispatch::CommandReply reply = harness_.invoke("main", "class_report", args("K0", "behavior"));
  ASSERT_TRUE(reply.ok()) << reply.json();
  // Compared byte for byte: the key order, 0.0 as against 0, and the thresholds are all part of
  // it, so a changed threshold has to be changed here too.
  EXPECT_EQ(reply.json(),
            R"({"classId":"K0","sectionKey":"behavior","limitBytes":900,"members":0,"written":0,)"
            R"("meanJaccard":0.0,"meanIndividuality":0,"duplicates":[],"similar":[],"phrases":[],)"
            R"("openers":[],"closers":[],"traitOrders":[],"students":[],"missing":[],)"
            R"("pastReuse":[],"thresholds":{"similar":0.6,"pastReuse":0.8,"meanTarget":0.15,)"
            R"("lowIndividuality":60,"aiTellWarn":40,"phraseMinChars":8,"phraseMinStudents":3}})");
}

TEST_F(ClassReportCommandsTest, TheSameDataGivesTheSameBytesAndNothingChanges) {
  const std::vector<std::string> drafts_before = files_in("drafts");
  const dispatch::CommandReply first = harness_.invoke("main", "class_report", args("H1", "behavior"));
  const dispatch::CommandReply second = harness_.invoke("main", "class_report", args("H1", "behavior"));
  ASSERT_TRUE(first.ok()) << first.json();
  EXPECT_EQ(first.json(), second.json());
  // files_in gives names, so this shows that a report adds or removes no draft file; the empty
  // event list shows that it announces nothing.
  EXPECT_EQ(files_in("drafts"), drafts_before);
  EXPECT_TRUE(harness_.events().events().empty());
}

}  // namespace
}  // namespace mireudam::commands::test
