/*
 * Checks how a model's loosely formed answer becomes a typed result. The stage stored in the
 * request decides which shape is read, placeholders are turned back into names, and whatever
 * cannot be used is dropped or reported as a warning. Most tests pass a body through parse() with
 * a fixed mapping. The last ones turn to strict reading of the program's own values and to
 * gathering the context for the checks from a record store.
 */
#include "drafting/internal/stage_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "seal_fixture.h"
#include "storage/record_files.h"

namespace mireudam::ai::pipeline::test {
namespace {

using deid::AiWarningCode;
using nlohmann::json;
using Strings = std::vector<std::string>;

// 학생A is the student of the request and 학생B a classmate. The third entry has a quotation mark in
// its original, which would break the JSON if names were put back before parsing.
PendingRequest request(std::optional<storage::AiStage> stage, bool with_json = true) {
  PendingRequest r;
  r.request_id = "R1";
  r.provider_id = storage::ProviderId::kClaudeCli;
  r.stage = stage;
  r.json = with_json;
  r.mapping.entries = {
      {deid::ReplacementKind::kStudentName, "김민준", "학생A", 1},
      {deid::ReplacementKind::kStudentName, "이서연", "학생B", 1},
      {deid::ReplacementKind::kExtra, "가\"나", "[기타1]", 1},
  };
  return r;
}

AiRunResult parse(const PendingRequest& r, const std::string& body) {
  return parse_stage_answer(r, ExtractedAnswer{body, {}}, 12, std::string("m"));
}

std::vector<AiWarningCode> codes(const AiRunResult& result) {
  std::vector<AiWarningCode> out;
  for (const auto& w : result.warnings) out.push_back(w.code);
  return out;
}

// One of three candidates survives: the bare string and the one with nothing but a blank sentence
// are dropped without a warning. In the survivor, focus is trimmed, a missing full stop is added,
// and the evidence E1, e2, E1 becomes E1, E2.
TEST(StageAnswersTest, ReadsDraftCandidates) {
  const AiRunResult result = parse(request(storage::AiStage::kDraft), R"({"candidates": [
      {"focus": " A ", "skeleton": "B", "insufficient": "yes",
       "sentences": [{"text": "장면을 기록함", "evidence": ["E1", "e2", "E1"]}, "  "]},
      "한 줄", {"sentences": ["   "]}]})");
  ASSERT_TRUE(result.candidates);
  ASSERT_EQ(result.candidates->size(), 1u);
  const DraftCandidate& c = result.candidates->front();
  EXPECT_EQ(c.focus, "A");
  EXPECT_EQ(c.skeleton, "B");
  // "yes" is not a JSON true, so the flag stays false.
  EXPECT_FALSE(c.insufficient);
  ASSERT_EQ(c.sentences.size(), 1u);
  EXPECT_EQ(c.sentences[0].text, "장면을 기록함.");
  EXPECT_EQ(c.sentences[0].evidence, (Strings{"E1", "E2"}));
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(result.request_id, "R1");
  EXPECT_EQ(result.duration_ms, 12u);
  EXPECT_EQ(result.model, "m");

  // Sentences at the top level, without a candidates list, are read as a single candidate with an
  // empty focus. Evidence may also be one string split at commas.
  const AiRunResult shorten = parse(request(storage::AiStage::kShorten),
                                    R"({"sentences": [{"text": "줄임.", "evidence": "E2, E5"}]})");
  ASSERT_TRUE(shorten.candidates);
  EXPECT_EQ(shorten.candidates->front().focus, "");
  EXPECT_EQ(shorten.candidates->front().sentences[0].evidence, (Strings{"E2", "E5"}));
}

TEST(StageAnswersTest, ReadsCritiqueScoresAndIssues) {
  const AiRunResult result = parse(request(storage::AiStage::kCritique), R"({
      "scores": {"evidence": "1.6", "fit": 3, "style": -1, "processChange": 1, "specificity": 0.5},
      "issues": [{"sentence": "2", "type": "Standard Repeat", "note": " 학생B와 겹침 "},
                 {"sentence": 0, "type": "style"}, {"type": "style"},
                 {"sentence": 1, "type": "misc"}, {"sentence": 5e9, "type": "style"}]})");
  ASSERT_TRUE(result.critique);
  // In order: evidence "1.6" rounds to 2, specificity 0.5 to 1, processChange is accepted for
  // process_change, fit 3 is capped at 2, the missing competency is 0, and style -1 is raised to
  // 0.
  EXPECT_EQ(result.critique->scores, (CritiqueScores{2, 1, 1, 2, 0, 0}));
  // Issues need a usable sentence number: 0, a missing one and 5e9, which exceeds 32 bits, are
  // dropped. An unknown type is kept as kOther.
  ASSERT_EQ(result.critique->issues.size(), 2u);
  EXPECT_EQ(result.critique->issues[0],
            (CritiqueIssue{2, CritiqueIssueType::kStandardRepeat, "이서연과 겹침"}));
  EXPECT_EQ(result.critique->issues[1].type, CritiqueIssueType::kOther);
  EXPECT_EQ(result.other_students, Strings{"이서연"});

  // Without a scores object there is no critique at all, even if the issues could be read.
  for (const char* broken : {R"({"issues": []})", R"({"scores": [1, 2]})"}) {
    const AiRunResult failed = parse(request(storage::AiStage::kCritique), broken);
    EXPECT_FALSE(failed.critique);
    EXPECT_EQ(codes(failed), std::vector<AiWarningCode>{AiWarningCode::kJsonParseFailed});
  }
}

// The number comes from "sentence", or from "index" if the former is not a number. A numeric but
// impossible one, such as -1, drops the entry even when index is valid.
TEST(StageAnswersTest, ReadsRevisedSentences) {
  const AiRunResult result = parse(request(storage::AiStage::kRevise), R"({"sentences": [
      {"index": 3, "text": ""},
      {"sentence": "x", "index": 2, "text": "고침"},
      {"sentence": -1, "index": 2, "text": "버림."},
      {"sentence": 5e9, "text": "넘침."},
      {"sentence": 1.5, "text": "반올림.", "evidence": [3, 3.5, "E03", "근거3", "0"]}]})");
  ASSERT_TRUE(result.revised);
  ASSERT_EQ(result.revised->size(), 3u);
  // An empty text is kept and gets no full stop.
  EXPECT_EQ((*result.revised)[0], (RevisedSentence{3, "", {}}));
  EXPECT_EQ((*result.revised)[1], (RevisedSentence{2, "고침.", {}}));
  // 1.5 rounds to 2, and a second entry for the same sentence is kept. Of the evidence, 3 and
  // "E03" merge into E3, "0" gives E0, and 3.5 and 근거3 are dropped.
  EXPECT_EQ((*result.revised)[2], (RevisedSentence{2, "반올림.", {"E3", "E0"}}));
}

// Accepts an optional E in either case, spaces and leading zeros, and always keeps one digit, so
// "000" gives E0. Unlike a sentence number, 3.5 is refused and not rounded.
TEST(StageAnswersTest, NormalizesEvidenceIds) {
  struct Case {
    json value;
    std::optional<std::string> id;
  };
  const Case kCases[] = {{"E3", "E3"},       {"e3", "E3"},         {"3", "E3"},
                         {"E 03", "E3"},     {3, "E3"},            {3.5, std::nullopt},
                         {"근거3", std::nullopt}, {"E3a", std::nullopt}, {"-3", std::nullopt},
                         {"", std::nullopt}, {nullptr, std::nullopt}, {"000", "E0"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(normalize_evidence_ref(c.value), c.id);
  }
  // Trims first, then adds a full stop unless an end mark is there; blank text stays empty.
  EXPECT_EQ(ensure_sentence_end(" 끝 "), "끝.");
  EXPECT_EQ(ensure_sentence_end("정말?"), "정말?");
  EXPECT_EQ(ensure_sentence_end("   "), "");
}

// The JSON is found and parsed as received, and names are restored in the parsed values
// afterwards. Done the other way round, the quotation mark in the third mapping entry would end a
// string too early.
TEST(StageAnswersTest, RestoresNamesAfterFindingTheJsonInTheBodyAsReceived) {
  const AiRunResult result = parse(
      request(storage::AiStage::kDraft),
      R"(```json
{"candidates": [{"focus": "학생B와 협력", "sentences": [{"text": "[기타1] 활동에서 학생B를 도움."}, {"text": "학생B와 또 만남."}]}]}
```)");
  ASSERT_TRUE(result.candidates) << result.text;
  const auto& sentences = result.candidates->front().sentences;
  EXPECT_EQ(sentences[0].text, "가\"나 활동에서 이서연을 도움.");
  EXPECT_EQ(result.candidates->front().focus, "이서연과 협력");
  // The classmate is named three times but listed once.
  EXPECT_EQ(result.other_students, Strings{"이서연"});
  // The plain text is restored as well, with the quotation mark unescaped, so it should not be
  // parsed as JSON again.
  EXPECT_NE(result.text.find("가\"나"), std::string::npos);

  // A request that asked for no JSON is not searched for any, so the stray brace causes no
  // warning.
  const AiRunResult plain = parse(request(storage::AiStage::kPolish, false), "{학생B는 성실함.");
  EXPECT_FALSE(plain.candidates);
  EXPECT_TRUE(plain.warnings.empty());
  EXPECT_EQ(plain.text, "{이서연은 성실함.");

  // The first object lacks a closing brace. The answer is still used, with a warning that it was
  // repaired instead of a parse failure.
  const AiRunResult repaired = parse(request(storage::AiStage::kDraft),
                                     R"(앞 {"x": {"sentences": ["됨."]} 뒤 {"y": 1})");
  EXPECT_EQ(codes(repaired), std::vector<AiWarningCode>{AiWarningCode::kJsonRepaired});
}

// Warnings count as duplicates when code and message both match, so "다름" stays. Those that came
// with the answer precede the one from parsing, which fails because the body is no JSON.
TEST(StageAnswersTest, DuplicateWarningsAreListedOnce) {
  const ExtractedAnswer answer{"본문", {{AiWarningCode::kOther, "같음"}, {AiWarningCode::kOther, "같음"},
                                       {AiWarningCode::kOther, "다름"}}};
  const AiRunResult result = parse_stage_answer(request(std::nullopt), answer, 0, std::nullopt);
  EXPECT_EQ(codes(result), (std::vector<AiWarningCode>{AiWarningCode::kOther, AiWarningCode::kOther,
                                                       AiWarningCode::kJsonParseFailed}));
}

// These values do not come from a model, so nothing is forgiven: case must match and the object
// form takes null alone. Compare "Standard Repeat", which a critique answer may use.
TEST(StageAnswersTest, CheckModeReadsStrictly) {
  using checks::CheckMode;
  EXPECT_EQ(mireudam::json::read_value<CheckMode>(json("draft")).value(), CheckMode::kDraft);
  EXPECT_EQ(mireudam::json::read_value<CheckMode>(json{{"stored", nullptr}}).value(), CheckMode::kStored);
  EXPECT_FALSE(mireudam::json::read_value<CheckMode>(json("Draft")));
  EXPECT_FALSE(mireudam::json::read_value<CheckMode>(json{{"draft", 1}}));
  EXPECT_EQ(mireudam::json::read_value<CritiqueIssueType>(json("standard_repeat")).value(),
            CritiqueIssueType::kStandardRepeat);
  EXPECT_FALSE(mireudam::json::read_value<CritiqueIssueType>(json("standard")));
}

class CheckContextTest : public SealFixture {};

TEST_F(CheckContextTest, GathersWhatTheChecksNeed) {
  storage::Class subject = storage::test::make_class("M1", {"S1"});
  subject.kind = storage::ClassKind::kSubject;
  subject.subject = "수학";
  // Copies the subject and the member too, so the deletion mark is what sets this class apart,
  // apart from its id.
  storage::Class gone = subject;
  gone.meta = storage::test::meta_of("M2");
  gone.meta.deleted_at = "2025-03-01T00:00:00.000Z";
  {
    auto locked = store_->write();
    ASSERT_TRUE(save_class(locked.state(), subject, {}));
    ASSERT_TRUE(save_class(locked.state(), gone, {}));
    locked.state().settings.ai.extra_scrub_terms = {"꿈나무"};
  }
  storage::SectionDef section;
  section.key = "behavior";
  section.limit.bytes = 1500;
  const storage::Student student = *store_->get_student("S1");
  const StageCheckContext with = gather_check_context(*store_, student, section, std::string("M1"));
  EXPECT_EQ(with.subject, "수학");
  // The profile name is trimmed and its short forms are derived from it, so that text using one of
  // them is recognised too.
  EXPECT_EQ(with.school_names, (Strings{"미르고등학교", "미르고교", "미르고"}));
  EXPECT_EQ(with.terms, Strings{"꿈나무"});
  EXPECT_EQ(with.limit_bytes, 1500u);
  EXPECT_TRUE(with.check_rules);
  // A deleted class supplies no subject, although its record still holds one.
  EXPECT_FALSE(gather_check_context(*store_, student, section, std::string("M2")).subject);
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
