#include "chat/send/chat_usage_log.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "base/log.h"
#include "util/timestamp.h"

namespace mireudam::chat {
namespace {

constexpr std::string_view kLogTarget = "mireudam::chat::send";
constexpr std::string_view kNotWritten = "AI 사용 기록을 남기지 못했습니다: ";

}  // namespace

void append_chat_ai_log_entry(const ChatLogDraft& draft, ai::AiLogStatus status,
                              std::optional<ai::AiErrorCode> error_code,
                              std::optional<std::uint64_t> duration_ms,
                              std::optional<std::string> model) {
  if (draft.log_folder.empty()) return;
  ai::AiLogEntry entry = draft.entry;
  entry.at = draft.clock != nullptr ? util::now_timestamp(*draft.clock) : util::now_timestamp();
  entry.status = status;
  entry.error_code = error_code;
  entry.duration_ms = duration_ms;
  if (model) entry.model = std::move(model);
  auto appended = ai::append_ai_log_line(draft.log_folder, entry);
  if (appended) return;
  // The appender's own sentences of a failed write already begin with ours.
  std::string message = appended.error();
  if (!std::string_view(message).starts_with(kNotWritten)) {
    message = fmt::format("{}{}", kNotWritten, message);
  }
  log::warn(kLogTarget, message, {{"request_id", entry.request_id}});
}

}  // namespace mireudam::chat
