#include "drafting/internal/template_context.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mireudam::ai {
namespace {

using Json = nlohmann::ordered_json;

TemplateBasics basics_for_grade(std::uint32_t grade) {
  TemplateBasics basics;
  basics.alias = "학생A";
  basics.student.grade = grade;
  basics.student.ban = 3;
  basics.student.no = 15;
  basics.section.key = "club";
  basics.section.label = "동아리활동";
  basics.section.label_by_grade = std::map<std::string, std::string>{{"1", "동아리활동(1학년)"}};
  basics.section.limit = {1500, 500};
  basics.year = 2026;
  basics.semester = 1;
  return basics;
}

TEST(TemplateContextTest, EmptyRequestFillsEveryKey) {
  const Json context = build_template_context(basics_for_grade(2), {});
  std::vector<std::string> keys;
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"student", "section", "class", "notes", "current_text",
                                            "extra_instruction", "term", "evidence", "concerns",
                                            "keywords", "skeleton", "avoid", "target", "candidate",
                                            "checks", "shorten"}));
  EXPECT_EQ(context.dump(),
            R"({"student":{"alias":"학생A","grade":2,"ban":3,"no":15},)"
            R"("section":{"key":"club","label":"동아리활동","limit":{"chars":500,"bytes":1500}},)"
            R"("class":null,"notes":[],"current_text":"","extra_instruction":"",)"
            R"("term":{"year":2026,"semester":1},"evidence":[],"concerns":[],"keywords":[],)"
            R"("skeleton":{"id":"","order":[]},)"
            R"("avoid":{"phrases":[],"openers":[],"closers":[],"traitOrders":[]},)"
            R"("target":{"sentences":{"min":0,"max":0},"approxChars":0,"bytes":1500},)"
            R"("candidate":{"focus":"","skeleton":"","sentences":[]},"checks":[],)"
            R"("shorten":{"currentBytes":0,"limitBytes":0,"removeBytes":0}})");
  EXPECT_EQ(build_template_context(basics_for_grade(1), {})["section"]["label"],
            "동아리활동(1학년)");
}

TEST(TemplateContextTest, CollapsesNoteTextsButKeepsTeacherTexts) {
  TemplateBasics basics = basics_for_grade(2);
  storage::Note note;
  note.date = "2026-04-02";
  note.domain = "동아리";
  note.activity = "실험 설계\n\n  결과 발표  ";
  note.evidence = "관찰\r\n내용";
  note.tags = {" 탐구 \n 호기심"};
  basics.notes = {note};
  basics.current_text = "첫 줄\n\n  둘째 줄 ";
  basics.extra_instruction = "짧게\n";
  storage::Class club;
  club.name = "과학 동아리";
  club.kind = storage::ClassKind::kClub;
  basics.class_record = club;
  TemplateExtras extras;
  extras.avoid.phrases = {"여러 줄\n구절"};
  extras.checks = {"검사\n결과"};
  extras.skeleton = storage::SkeletonDef{"A", {"역할\n장면"}};
  const Json context = build_template_context(basics, extras);
  EXPECT_EQ(context["notes"].dump(),
            R"([{"date":"2026-04-02","domain":"동아리","activity":"실험 설계 결과 발표",)"
            R"("evidence":"관찰 내용","tags":["탐구 호기심"]}])");
  EXPECT_EQ(context["current_text"], basics.current_text);
  EXPECT_EQ(context["extra_instruction"], basics.extra_instruction);
  EXPECT_EQ(context["class"].dump(), R"({"name":"과학 동아리","subject":"","kind":"club"})");
  EXPECT_EQ(context["avoid"]["phrases"][0], "여러 줄\n구절");
  EXPECT_EQ(context["checks"][0], "검사\n결과");
  EXPECT_EQ(context["skeleton"]["order"][0], "역할\n장면");
}

TEST(TemplateContextTest, EvidenceMaps) {
  EvidenceNote full;
  full.id = "E1";
  full.date = "2026-04-02";
  full.section = "동아리";
  full.activity = "실험";
  full.observation = "가설을\n세움";
  full.quote = "  ";
  full.artifact = "보고서";
  full.role = "조장";
  full.change = storage::NoteChange{"망설임", "먼저\n말함"};
  full.trait_tags = {"탐구·호기심"};
  EvidenceNote bare;
  bare.id = "E2";
  bare.observation = "관찰";
  EXPECT_EQ(write_evidence_note({full, bare}).dump(),
            R"([{"id":"E1","date":"2026-04-02","section":"동아리","activity":"실험",)"
            R"("observation":"가설을 세움","quote":"","artifact":"보고서","role":"조장",)"
            R"("change":{"before":"망설임","after":"먼저 말함"},"traitTags":["탐구·호기심"]},)"
            R"({"id":"E2","date":"","section":"","activity":"","observation":"관찰","quote":null,)"
            R"("artifact":null,"role":null,"change":null,"traitTags":[]}])");
}

TEST(TemplateContextTest, CandidateSentencesCarryBytesAndTheirIssues) {
  TemplateExtras extras;
  extras.candidate = DraftCandidate{
      "초점",
      "B",
      {{"가나다라마바사아자차.", {"E1"}, std::nullopt}, {"둘째\n문장.", {}, std::nullopt}},
      false};
  extras.issues = {{2, CritiqueIssueType::kGeneric, "장면이 없음"},
                   {2, CritiqueIssueType::kAdjective, "근거 없는 '성실'"},
                   {3, CritiqueIssueType::kOther, "없는 문장"},
                   {2, CritiqueIssueType::kStandardRepeat, "반복"}};
  extras.target = LengthTarget{4, 6, 549, 1500};
  const Json context = build_template_context(basics_for_grade(2), extras);
  EXPECT_EQ(context["candidate"].dump(),
            R"({"focus":"초점","skeleton":"B","sentences":[)"
            R"({"n":1,"text":"가나다라마바사아자차.","evidence":["E1"],"bytes":31,"issues":[]},)"
            R"({"n":2,"text":"둘째 문장.","evidence":[],"bytes":14,"issues":[)"
            R"({"type":"generic","label":"누구에게나 쓸 수 있는 문장","note":"장면이 없음"},)"
            R"({"type":"adjective","label":"근거 없는 평가 형용사","note":"근거 없는 '성실'"},)"
            R"({"type":"standard_repeat","label":"상투 표현 반복","note":"반복"}]}]})");
  EXPECT_EQ(context["target"].dump(),
            R"({"sentences":{"min":4,"max":6},"approxChars":549,"bytes":1500})");
}

}  // namespace
}  // namespace mireudam::ai
