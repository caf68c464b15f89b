/*
 * Writes results into an ordered_json, which keeps keys in insertion order, so the order of the
 * statements here is the key order of the output. ai_run_result_json handles a whole result and
 * calls the smaller builders for whatever its optional fields hold. The builders for a candidate
 * and an issue sit outside the unnamed namespace, so other code can write the same records.
 */
#include "drafting/run_result.h"

#include <nlohmann/json.hpp>
#include <string>

#include "deid/ai_warning_json.h"

namespace mireudam::ai::pipeline {
namespace {

using Json = nlohmann::ordered_json;

Json critique_json(const CritiqueResult& critique) {
  Json scores = Json::object();
  scores["evidence"] = critique.scores.evidence;
  scores["specificity"] = critique.scores.specificity;
  scores["process_change"] = critique.scores.process_change;
  scores["fit"] = critique.scores.fit;
  scores["competency"] = critique.scores.competency;
  scores["style"] = critique.scores.style;
  Json issues = Json::array();
  for (const CritiqueIssue& issue : critique.issues) issues.push_back(critique_issue_json(issue));
  Json out = Json::object();
  out["scores"] = std::move(scores);
  out["issues"] = std::move(issues);
  return out;
}

// The `sentence` number, not the array position, says which sentence is meant:
// read_revised_sentences drops unusable elements, so the numbers may have gaps.
Json revised_json(const std::vector<RevisedSentence>& revised) {
  Json out = Json::array();
  for (const RevisedSentence& sentence : revised) {
    Json item = Json::object();
    item["sentence"] = sentence.sentence;
    item["text"] = sentence.text;
    item["evidence"] = sentence.evidence;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json draft_candidate_json(const DraftCandidate& candidate) {
  Json sentences = Json::array();
  for (const DraftSentence& sentence : candidate.sentences) {
    Json item = Json::object();
    item["text"] = sentence.text;
    item["evidence"] = sentence.evidence;
    // Sentences that read_candidate_sentence takes from an AI answer carry no note ids, so for
    // them this key is missing.
    if (sentence.note_ids) item["noteIds"] = *sentence.note_ids;
    sentences.push_back(std::move(item));
  }
  Json out = Json::object();
  out["focus"] = candidate.focus;
  out["skeleton"] = candidate.skeleton;
  out["sentences"] = std::move(sentences);
  out["insufficient"] = candidate.insufficient;
  return out;
}

Json critique_issue_json(const CritiqueIssue& issue) {
  Json out = Json::object();
  out["sentence"] = issue.sentence;
  out["type"] = std::string(json::enum_name(issue.type));
  out["note"] = issue.note;
  return out;
}

Json ai_run_result_json(const AiRunResult& result) {
  Json out = Json::object();
  out["requestId"] = result.request_id;
  out["text"] = result.text;
  deid::add_warnings(out, result.warnings);
  out["durationMs"] = result.duration_ms;
  out["providerId"] = std::string(json::enum_name(result.provider_id));
  if (result.model) out["model"] = *result.model;
  if (!result.other_students.empty()) out["otherStudents"] = result.other_students;
  if (result.stage) out["stage"] = std::string(json::enum_name(*result.stage));
  // Tests presence, not size. parse_stage_answer leaves candidates unset for the critique and
  // revise stages and when the answer could not be read; `text` is still there in each of these
  // cases.
  if (result.candidates) {
    Json candidates = Json::array();
    for (const DraftCandidate& candidate : *result.candidates) {
      candidates.push_back(draft_candidate_json(candidate));
    }
    out["candidates"] = std::move(candidates);
  }
  if (result.critique) out["critique"] = critique_json(*result.critique);
  if (result.revised) out["revised"] = revised_json(*result.revised);
  return out;
}

}  // namespace mireudam::ai::pipeline
