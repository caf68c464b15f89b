// The JSON answer of a run or a paste (AiRunResult): requestId, text, warnings (always, [] when
// none), durationMs and providerId always; then model, otherStudents (left out when empty), stage,
// candidates (written even when empty), critique and revised, each only when present. Nested
// records keep their fixed key orders. Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "drafting/internal/draft_candidate.h"
#include "drafting/internal/stage_answers.h"

namespace mireudam::ai::pipeline {

nlohmann::ordered_json ai_run_result_json(const AiRunResult& result);

// focus, skeleton, sentences (text, evidence, noteIds only when present), insufficient.
nlohmann::ordered_json draft_candidate_json(const DraftCandidate& candidate);
// sentence, type, note.
nlohmann::ordered_json critique_issue_json(const CritiqueIssue& issue);

}  // namespace mireudam::ai::pipeline
