// The local check of a candidate text as the page asks for it (ai_check): the student and the
// section looked up, the evidence notes resolved, the classmates' texts of the class gathered and
// the draft check run. Reads the records only; writes nothing, holds no lock of its own, needs no
// AI runtime. Any thread.
#pragma once

#include <string>
#include <vector>

#include "drafting/checks/internal/check_result.h"
#include "drafting/checks/internal/draft_check.h"
#include "drafting/internal/evidence_note.h"
#include "drafting/internal/stage_answers.h"
#include "drafting/request_inputs.h"
#include "providers/ai_error.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai::checks {

// Fails with UNKNOWN "학생을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요." before the
// section is looked up, then the same sentence for "학교생활기록부 항목". Evidence ids that name
// no note of the student are findings, not failures.
Result<CheckResult, AiError> run_draft_check(const storage::RecordStoreRead& records,
                                             const pipeline::CheckInput& input);

// The draft check's input from what the stage knows of the class and section.
CheckContext draft_check_context(const pipeline::StageCheckContext& stage,
                                 std::vector<EvidenceNote> evidence,
                                 std::vector<std::string> keywords, CheckMode mode,
                                 std::string source_text);

}  // namespace mireudam::ai::checks
