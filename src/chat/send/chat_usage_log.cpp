/*
 * Turns a request's draft plus one outcome into a single usage-log append, so that the same entry,
 * and thus the same request id, serves the prepared and closing lines.
 */
#include "chat/send/internal/chat_usage_log.h"

#include <utility>

namespace mireudam::chat {

void append_chat_ai_log_entry(const ChatLogDraft& draft, ai::AiLogStatus status,
                              std::optional<ai::AiErrorCode> error_code,
                              std::optional<std::uint64_t> duration_ms,
                              std::optional<std::string> model) {
  if (draft.log_folder.empty()) return;
  ai::append_ai_log_event(draft.log_folder, draft.clock, draft.entry, status, error_code,
                          duration_ms, std::move(model));
}

}  // namespace mireudam::chat
