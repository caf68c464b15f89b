// The request builders behind the prepare commands: a template over notes the teacher picked, the
// draft of a record section from its draft plan, and the critique, revision or shortening of a
// draft candidate. Each purges the expired pending requests first, checks the request in a fixed
// order (the first failure ends it, and nothing is stored), renders its template once and seals
// it as a pending request with a `prepared` usage-log line. No builder sends anything.
// Also whether a provider can take pictures. Any thread; several builders may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_error.h"
#include "ai/checks/check_result.h"
#include "ai/evidence_note.h"
#include "ai/pipeline/draft_plan.h"
#include "ai/pipeline/request_inputs.h"
#include "ai/pipeline/seal.h"
#include "storage/record_store_read.h"
#include "storage/settings_enums.h"
#include "storage/template_enums.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
class Provider;
}

namespace mireudam::ai::pipeline {

// The provider as sealing sees it, from its mode and its own manifest entry (so whether it folds
// the system prompt into the body follows that entry alone).
OfferedProvider offered_provider(const AiRuntime& runtime, const Provider& provider);

// ai_prepare. Besides the failures of the scope gate, rendering and sealing: UNKNOWN for a
// provider the runtime does not have, a missing student or section, and "이 템플릿은 초안 화면에서만
// 쓸 수 있습니다. 「초안 만들기」 화면을 여세요." for a draft-screen stage or template. A current
// text over the section's limit or with forbidden expressions only warns (OVER_LIMIT,
// LINT_ERRORS).
Result<PreparedRequest, AiError> prepare_template_request(const AiRuntime& runtime,
                                                          const storage::RecordStoreRead& records,
                                                          const AiRequestInput& input);

struct DraftPrepared {
  PreparedRequest prepared;
  DraftPlan plan;  // with the skeleton, keywords and (on regenerate) avoid lists used
};

// ai_draft_prepare. Also the plan's failures, and INSUFFICIENT_EVIDENCE "근거 부족: {hint}. …"
// when the evidence left after the teacher's exclusions is too thin.
Result<DraftPrepared, AiError> prepare_draft_request(const AiRuntime& runtime,
                                                     const storage::RecordStoreRead& records,
                                                     const DraftPrepareInput& input);

// The three follow-up stages of a draft candidate.
enum class FollowUpStage { kCritique, kRevise, kShorten };

// ai_critique_prepare, ai_revise_prepare, ai_shorten_prepare, with the template
// "<section>.<stage>". Revise without issues fails with UNKNOWN "고칠 문장이 없습니다. 먼저
// 「비평 받기」로 지적을 받으세요.".
Result<PreparedRequest, AiError> prepare_stage_request(const AiRuntime& runtime,
                                                       const storage::RecordStoreRead& records,
                                                       FollowUpStage stage,
                                                       const StageInput& input);

// One line of the critique prompt's automatic checks: a copied or similar sentence of a classmate
// in fixed words (the similarity with two decimals, 0.00 when unknown), any other finding's own
// message; "{n}번 문장: " in front when the finding names a sentence.
std::string critique_check_line(const checks::CheckIssue& issue);

// UNKNOWN "{what}을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.".
AiError record_not_found(std::string_view what);

// The student's keywords for the section, a note-bound one only when its note is behind one of
// `evidence` (evidence entries, then concern entries).
std::vector<std::string> keywords_for_evidence(const storage::Student& student,
                                               std::string_view section_key,
                                               const std::vector<EvidenceNote>& evidence);

// Whether the provider can be handed pictures.
enum class PictureAnswer { kYes, kNo, kUndetermined };
struct PictureSupport {
  PictureAnswer answer = PictureAnswer::kUndetermined;
  std::optional<std::string> note;

  bool operator==(const PictureSupport&) const = default;
};

// The two command-line tools: yes. The clipboard: no, with the note that says to connect a
// service. The HTTP services: what is known of the chosen model (check_picture_model): yes, no
// with the note that suggests models that read pictures, or undetermined.
PictureSupport check_picture_support(const AiRuntime& runtime, storage::ProviderId provider);

}  // namespace mireudam::ai::pipeline
