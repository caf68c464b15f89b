// The run result's JSON form and the critique prompt's check lines: fixed key orders, the keys
// that are left out against those written empty, and the two classmate findings in fixed words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drafting/request_builders.h"
#include "drafting/run_result.h"

namespace mireudam::ai::pipeline {
namespace {

// Relies on ordered_json keeping insertion order; with plain nlohmann::json the keys would come
// back sorted and the order checks would mean nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Builds a result with the bare minimum, then a full one on top of it, so the two outputs show
// which keys depend on a value being present. Warnings belong to the fixed five and appear as []
// when there are none.
TEST(RunResultJsonTest, WritesTheFiveKeysAlwaysAndTheRestOnlyWhenPresent) {
  AiRunResult minimal;
  minimal.request_id = "r1";
  minimal.text = "답";
  minimal.duration_ms = 12;
  minimal.provider_id = storage::ProviderId::kCodexCli;
  EXPECT_EQ(ai_run_result_json(minimal).dump(),
            R"({"requestId":"r1","text":"답","warnings":[],"durationMs":12,"providerId":"codex-cli"})");

  AiRunResult full = minimal;
  full.model = "m";
  full.stage = storage::AiStage::kCritique;
  // A present but empty list, unlike an absent one, is written: "candidates" must show up as [].
  full.candidates = std::vector<DraftCandidate>{};
  CritiqueResult critique;
  // The other five scores stay at their default and are still written as 0, so a reader always
  // finds six.
  critique.scores.process_change = 2;
  critique.issues.push_back({3, CritiqueIssueType::kStandardRepeat, "반복"});
  full.critique = critique;
  full.revised = std::vector<RevisedSentence>{{2, "고친 문장.", {"E1"}}};
  const auto written = ai_run_result_json(full);
  // otherStudents is missing from this list because the vector is still empty; it has no "present
  // but empty" form as candidates has.
  EXPECT_EQ(keys_of(written),
            (std::vector<std::string>{"requestId", "text", "warnings", "durationMs", "providerId",
                                      "model", "stage", "candidates", "critique", "revised"}));
  EXPECT_EQ(written.at("candidates").dump(), "[]");
  EXPECT_EQ(written.at("critique").dump(),
            R"({"scores":{"evidence":0,"specificity":0,"process_change":2,"fit":0,"competency":0,)"
            R"("style":0},"issues":[{"sentence":3,"type":"standard_repeat","note":"반복"}]})");
  EXPECT_EQ(written.at("revised").dump(),
            R"([{"sentence":2,"text":"고친 문장.","evidence":["E1"]}])");

  // One name is enough to make the key appear.
  full.other_students = {"이바다"};
  EXPECT_EQ(ai_run_result_json(full).at("otherStudents").dump(), R"(["이바다"])");
}

// Evidence and note ids follow different rules: an empty evidence list is written as [], while
// absent note ids leave out their key. The first sentence shows the one, the second the other.
TEST(RunResultJsonTest, CandidateSentencesCarryNoteIdsOnlyWhenGiven) {
  DraftCandidate candidate{"협력", "A", {{"첫 문장.", {"E1"}, std::nullopt},
                                        {"둘째 문장.", {}, std::vector<std::string>{"n1"}}},
                           true};
  EXPECT_EQ(draft_candidate_json(candidate).dump(),
            R"({"focus":"협력","skeleton":"A","sentences":[{"text":"첫 문장.","evidence":["E1"]},)"
            R"({"text":"둘째 문장.","evidence":[],"noteIds":["n1"]}],"insufficient":true})");
}

// The sentence prefix appears when a number is given, and the similarity is rounded to two places:
// 0.8123 gives 0.81, and a missing figure gives 0.00.
TEST(CritiqueCheckLineTest, NamesTheSentenceAndFixesTheClassmateFindings) {
  using checks::CheckCode;
  struct Case {
    const char* name;
    CheckCode code;
    std::optional<std::uint32_t> sentence;
    std::optional<double> similarity;
    std::string expected;
  };
  const Case cases[] = {
      {"similar with its figure", CheckCode::kSimilarSentence, 3, 0.8123,
       "3번 문장: 같은 반 다른 학생의 문장과 비슷합니다(유사도 0.81)."},
      {"similar without a figure", CheckCode::kSimilarSentence, std::nullopt, std::nullopt,
       "같은 반 다른 학생의 문장과 비슷합니다(유사도 0.00)."},
      {"duplicate", CheckCode::kDuplicateSentence, 1, std::nullopt,
       "1번 문장: 같은 반 다른 학생의 글에 똑같은 문장이 있습니다."},
      {"any other finding", CheckCode::kOverLimit, std::nullopt, std::nullopt, "원래 문장"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checks::CheckIssue issue;
    issue.code = c.code;
    issue.sentence = c.sentence;
    issue.similarity = c.similarity;
    // Every row carries the same message, so the two classmate findings prove that their fixed
    // words replace it, and the last row proves that other findings keep it.
    issue.message = "원래 문장";
    EXPECT_EQ(critique_check_line(issue), c.expected);
  }
}

}  // namespace
}  // namespace mireudam::ai::pipeline
