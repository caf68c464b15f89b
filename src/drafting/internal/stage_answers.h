// Reading an AI answer back by the stage of its request: names restored in place of the
// placeholders, the JSON object read as draft candidates, a critique or revised sentences, and the
// warnings gathered. Answers are read leniently (numbers as strings or fractions, a lone candidate
// without its wrapper, evidence written 3, e3 or E 03); an answer that cannot be read is no error
// but its text with JSON_PARSE_FAILED. Also what the local checks of a stage need, and the strict
// readers of the check mode for command arguments. Pure apart from store reads; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drafting/checks/internal/draft_check.h"
#include "drafting/internal/class_context.h"
#include "drafting/internal/draft_candidate.h"
#include "json/json_read.h"
#include "providers/envelope.h"
#include "providers/pending_request.h"

namespace mireudam::ai::pipeline {

struct CritiqueScores {
  std::uint8_t evidence = 0;
  std::uint8_t specificity = 0;
  std::uint8_t process_change = 0;
  std::uint8_t fit = 0;
  std::uint8_t competency = 0;
  std::uint8_t style = 0;

  bool operator==(const CritiqueScores&) const = default;
};

struct CritiqueResult {
  CritiqueScores scores;
  std::vector<CritiqueIssue> issues;

  bool operator==(const CritiqueResult&) const = default;
};

struct RevisedSentence {
  std::uint32_t sentence = 0;  // from 1
  std::string text;            // may be empty
  std::vector<std::string> evidence;

  bool operator==(const RevisedSentence&) const = default;
};

struct AiRunResult {
  std::string request_id;
  std::string text;  // the whole body, names restored
  std::vector<deid::AiWarning> warnings;
  std::vector<std::string> other_students;
  std::optional<std::string> model;
  std::optional<std::vector<DraftCandidate>> candidates;
  std::optional<CritiqueResult> critique;
  std::optional<std::vector<RevisedSentence>> revised;
  std::uint64_t duration_ms = 0;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::optional<storage::AiStage> stage;
};

// Never fails. The JSON is found in the body as received, then restored field by field (focus,
// sentence texts, issue notes, revised texts); warnings lose their duplicates at the end.
AiRunResult parse_stage_answer(const PendingRequest& request, const ExtractedAnswer& answer,
                               std::uint64_t duration_ms, std::optional<std::string> model);

std::optional<std::vector<DraftCandidate>> read_candidates(const nlohmann::json& object);
std::optional<CritiqueResult> read_critique(const nlohmann::json& object);
std::optional<std::vector<RevisedSentence>> read_revised_sentences(const nlohmann::json& object);
std::vector<std::string> read_evidence_refs(const nlohmann::json& element);
std::optional<std::string> normalize_evidence_ref(const nlohmann::json& value);
std::string ensure_sentence_end(std::string_view text);

// What the local checks of one student's section text need.
struct StageCheckContext {
  std::vector<ClassmateText> classmates;
  std::string section_key;
  std::vector<std::string> school_names;
  std::vector<std::string> terms;
  std::optional<std::string> subject;
  std::shared_ptr<const storage::CheckRules> check_rules;
  std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules;
  std::uint32_t limit_bytes = 0;
};

StageCheckContext gather_check_context(const storage::RecordStoreRead& records,
                                       const storage::Student& student,
                                       const storage::SectionDef& section,
                                       const std::optional<std::string>& class_id);

}  // namespace mireudam::ai::pipeline

namespace mireudam::json {

// Command arguments name the check mode exactly: "draft", "polish" or "stored".
template <>
struct EnumNames<ai::checks::CheckMode> {
  static constexpr std::array<std::pair<ai::checks::CheckMode, std::string_view>, 3> kNames{{
      {ai::checks::CheckMode::kDraft, "draft"},
      {ai::checks::CheckMode::kPolish, "polish"},
      {ai::checks::CheckMode::kStored, "stored"},
  }};
};

}  // namespace mireudam::json
