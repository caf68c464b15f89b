// The argument records of the AI prepare and check commands, as the page sends them, and their
// strict readers. A key marked optional may be absent or null with one meaning; a required key
// must be there with its type (null refused); keys a record does not list are ignored; an
// enumeration text outside its list is refused. The page's draft candidate and critique points
// are read by the same strict rules (a sentence number in 0 … 4294967295, nothing else).
// Plain value types; the readers are immutable and shared.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "drafting/checks/internal/draft_check.h"
#include "drafting/draft_plan.h"
#include "drafting/internal/draft_candidate.h"
#include "drafting/internal/stage_answers.h"
#include "json/json_read.h"
#include "storage/settings_enums.h"
#include "storage/template_enums.h"

namespace mireudam::ai {

const json::StructReader<DraftSentence>& describe(std::type_identity<DraftSentence>);
const json::StructReader<DraftCandidate>& describe(std::type_identity<DraftCandidate>);
const json::StructReader<CritiqueIssue>& describe(std::type_identity<CritiqueIssue>);

}  // namespace mireudam::ai

namespace mireudam::ai::pipeline {

struct AiRequestOptions {
  std::optional<std::string> model;
  std::optional<bool> open_site;  // accepted and left alone: opening a site is the send's business
};

// ai_prepare: any template over notes the teacher picked.
struct AiRequestInput {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  std::string template_id;
  std::vector<std::string> note_ids;
  std::string current_text;       // required, may be empty
  std::string extra_instruction;  // required, may be empty
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::optional<AiRequestOptions> options;
  std::optional<storage::AiStage> stage;
};

// ai_draft_prepare.
struct DraftPrepareInput {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::optional<std::string> skeleton;
  std::optional<bool> regenerate;
  std::optional<std::vector<std::string>> excluded_note_ids;
  std::optional<std::vector<std::string>> previous;
  std::optional<AiRequestOptions> options;
};

// ai_critique_prepare, ai_revise_prepare, ai_shorten_prepare. A missing key is named in the
// order studentId, sectionKey, providerId, evidenceNoteIds, candidate.
struct StageInput {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::vector<std::string> evidence_note_ids;
  std::optional<std::vector<std::string>> excluded_note_ids;
  DraftCandidate candidate;
  std::optional<std::vector<CritiqueIssue>> issues;
  std::optional<AiRequestOptions> options;
};

// ai_check: an object, or an array of up to eight values in field order of which the first five
// must be there (classId as a value or null).
struct CheckInput {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  DraftCandidate candidate;
  std::vector<std::string> evidence_note_ids;
  std::optional<std::vector<std::string>> excluded_note_ids;
  std::optional<checks::CheckMode> mode;
  std::optional<std::string> source_text;
};

const json::StructReader<AiRequestOptions>& describe(std::type_identity<AiRequestOptions>);
const json::StructReader<AiRequestInput>& describe(std::type_identity<AiRequestInput>);
const json::StructReader<DraftPrepareInput>& describe(std::type_identity<DraftPrepareInput>);
const json::StructReader<DraftPlanQuery>& describe(std::type_identity<DraftPlanQuery>);
const json::StructReader<StageInput>& describe(std::type_identity<StageInput>);
const json::StructReader<CheckInput>& describe(std::type_identity<CheckInput>);

// The model the page asked for, if any.
std::optional<std::string> asked_model(const std::optional<AiRequestOptions>& options);

}  // namespace mireudam::ai::pipeline
