/*
 * Checks, just before sending, that a prepared request still matches the current student records.
 * It masks the prepared texts again with terms built from those records and expects them to come
 * back unchanged; a difference means the preparation is outdated and yields an expired error that
 * asks for a new one. Texts that pass are stored with the pending request.
 */
#include "drafting/internal/revalidate.h"

#include <string>
#include <vector>

#include "deid/request_masking.h"
#include "domain/mask_context.h"
#include "providers/envelope.h"
#include "providers/masking_ai_error.h"

namespace mireudam::ai::pipeline {
namespace {

AiError changed_error() {
  return AiError{AiErrorCode::kRequestExpired,
                 "준비한 뒤 명단이나 프로그램이 바뀌어 이 요청을 그대로 보낼 수 없습니다. 다시 "
                 "준비해 주세요.",
                 std::nullopt, false, AiAction::kRetry};
}

}  // namespace

Result<SendTexts, AiError> revalidate_pending_request(PendingStore& store,
                                                      const PendingEntry& entry,
                                                      const storage::RecordStoreRead& records) {
  // Texts stored by an earlier successful pass are returned as they are, without reading the
  // records again.
  if (entry.send_texts) return *entry.send_texts;
  const PendingRequest& request = entry.request;
  const std::optional<storage::Student> student = records.get_student(request.student_id);
  if (!student) return fail(request_gone_error());

  const deid::StudentMaskTerms terms = domain::build_student_mask_context(records, *student);
  std::vector<std::string> texts{request.scrubbed_prompt};
  if (request.system_prompt) texts.push_back(*request.system_prompt);
  auto masked = deid::mask_texts_for_request(texts, terms);
  if (!masked) return fail(masking_error_to_ai_error(masked.error()));
  // The count must match before indexing below: texts[1] exists only when a system prompt was
  // pushed.
  if (masked->texts.size() != texts.size()) return fail(changed_error());
  if (request.system_prompt && masked->texts[1] != *request.system_prompt) {
    return fail(changed_error());
  }
  // Output rules are appended again with the same nonce, so the full prompt is compared too.
  if (masked->texts[0] != request.scrubbed_prompt ||
      append_output_rules(masked->texts[0], request.nonce) != request.sent_prompt) {
    return fail(changed_error());
  }
  SendTexts send{masked->texts[0], request.nonce, request.system_prompt};
  store.store_send_texts(request.request_id, send);
  return send;
}

}  // namespace mireudam::ai::pipeline
