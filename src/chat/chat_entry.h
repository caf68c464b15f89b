// How each AI body of the chat workspace opens its job: the conversation's job is registered
// first, so a conversation runs one AI job at a time and 「멈추기」 reaches it through the guard's
// stop token. A guard exists only once the registry took the key, so a refused call never ends
// the job that holds it. Thread rule: thread-safe (the registry's own lock).
#pragma once

#include <optional>
#include <string>

#include "ai/ai_error.h"
#include "chat/chat_jobs.h"
#include "storage/chat_target.h"
#include "util/result.h"

namespace mireudam::chat {

// An interviewer turn: a student target only; a room or general target is refused with UNKNOWN
// "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 명단에서 학생을 골라 대화해
// 주세요." before anything is registered. Otherwise the guard of the conversation's key, or the
// registry's busy error.
Result<ChatJobGuard, ai::AiError> begin_turn_job(ChatJobRegistry& registry,
                                                 const storage::ChatTarget& target);

// An agent turn: a target of any kind.
Result<ChatJobGuard, ai::AiError> begin_agent_job(ChatJobRegistry& registry,
                                                  const storage::ChatTarget& target);

// Drafting from a student's chat: the key of the student target {student_id, class_id, chat_id},
// shared with that conversation's turns.
Result<ChatJobGuard, ai::AiError> begin_draft_job(ChatJobRegistry& registry,
                                                  const std::string& student_id,
                                                  const std::optional<std::string>& class_id,
                                                  const std::optional<std::string>& chat_id);

}  // namespace mireudam::chat
