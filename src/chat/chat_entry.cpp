#include "chat/chat_entry.h"

namespace mireudam::chat {

Result<ChatJobGuard, ai::AiError> begin_turn_job(ChatJobRegistry& registry,
                                                 const storage::ChatTarget& target) {
  if (target.kind != storage::ChatTargetKind::kStudent) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                   "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 "
                                   "명단에서 학생을 골라 대화해 주세요."));
  }
  return registry.begin(chat_conversation_key(target));
}

Result<ChatJobGuard, ai::AiError> begin_agent_job(ChatJobRegistry& registry,
                                                  const storage::ChatTarget& target) {
  return registry.begin(chat_conversation_key(target));
}

Result<ChatJobGuard, ai::AiError> begin_draft_job(ChatJobRegistry& registry,
                                                  const std::string& student_id,
                                                  const std::optional<std::string>& class_id,
                                                  const std::optional<std::string>& chat_id) {
  return registry.begin(
      chat_conversation_key(storage::ChatTarget::student(student_id, class_id, chat_id)));
}

}  // namespace mireudam::chat
