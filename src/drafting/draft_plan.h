// The draft plan of one student and record section: the template and skeleton the draft follows,
// the evidence, concerns and excluded notes, the keywords, the expressions the class already uses
// (masked), the length to aim for and a hint when the evidence is too thin. Built from the records
// alone; calls no AI service and writes nothing. Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/internal/template_context.h"
#include "drafting/note_evidence.h"
#include "providers/ai_error.h"
#include "storage/prompt_template.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai::pipeline {

struct DraftPlanQuery {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
};

struct DraftPlan {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;  // the query's, not the class chosen
  std::string template_id;              // "<section>.draft"
  std::vector<EvidenceNote> evidence;
  std::vector<EvidenceNote> concerns;
  std::vector<ExcludedNote> excluded;
  std::vector<std::string> keywords;
  std::vector<storage::SkeletonDef> skeletons;
  std::string skeleton;  // "" without skeletons
  std::optional<std::string> previous_skeleton;
  AvoidLists avoid;
  LengthTarget target;
  std::optional<std::string> insufficient;
};

// Fails with UNKNOWN (not retryable) for a missing student ("학생을(를) 찾을 수 없습니다. …"),
// section ("학교생활기록부 항목을(를) …") or draft template ("「{label}」 항목은 아직 초안 화면을
// 쓸 수 없습니다(편집기에서 윤문하세요).").
Result<DraftPlan, AiError> build_draft_plan(const storage::RecordStoreRead& records,
                                            const DraftPlanQuery& query);

// What the section's usable evidence still lacks ("행특 장면 2건 더", ...), or none.
std::optional<std::string> coverage_hint(std::string_view section_key,
                                         const std::vector<storage::Note>& notes);

// 3–4 sentences for behavior, 4–6 otherwise; approxChars = bytes × 0.9 ÷ 2.46 rounded.
LengthTarget length_target(std::string_view section_key, std::uint32_t bytes);

// The skeleton at position mod n, moved on by one when it is the previous student's (n > 1).
std::string choose_skeleton(const std::vector<storage::SkeletonDef>& skeletons,
                            std::size_t position, const std::optional<std::string>& previous);

// The plan as its JSON object; absent classId, previousSkeleton and insufficient are left out.
nlohmann::ordered_json serialize_draft_context(const DraftPlan& plan);

// The JSON array of evidence notes (absent quote, artifact, role, change, sourceType left out).
nlohmann::ordered_json evidence_list_json(const std::vector<EvidenceNote>& notes);

}  // namespace mireudam::ai::pipeline
