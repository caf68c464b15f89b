// The usage-log lines of one chat request: the entry prepared when the request is sealed, and its
// appends (the `prepared` line, then exactly one of `completed`, `failed`, `cancelled`), each
// stamped with the time of writing. The lines hold ids, codes, the model and counts, never a text.
// Thread rule: any thread (the log serialises its appends); a draft belongs to its request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "providers/ai_error.h"
#include "providers/ai_log_status.h"
#include "providers/usage_log.h"
#include "util/clock.h"

namespace mireudam::chat {

struct ChatLogDraft {
  ai::AiLogEntry entry;             // everything but `at`, the status and the outcome
  std::filesystem::path log_folder;  // empty: the runtime keeps no usage log
  const util::Clock* clock = nullptr;  // for `at`
};

// Appends the draft completed with `at` = now, the status, the error code, the duration and the
// model (when given, in place of the draft's). Nothing happens without a log folder. A line that
// cannot be written is the warning "AI 사용 기록을 남기지 못했습니다: {error}" with `request_id`;
// the request goes on.
void append_chat_ai_log_entry(const ChatLogDraft& draft, ai::AiLogStatus status,
                              std::optional<ai::AiErrorCode> error_code = std::nullopt,
                              std::optional<std::uint64_t> duration_ms = std::nullopt,
                              std::optional<std::string> model = std::nullopt);

}  // namespace mireudam::chat
