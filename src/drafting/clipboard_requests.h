// The copy-and-paste road of a request prepared for the clipboard bridge: the prompt (exactly the
// request's sentPrompt) put on the clipboard and the chat site opened when asked; then the chat
// site's answer read back from the clipboard, found between the request's markers, parsed for its
// stage and its names restored. A readable answer ends the request; anything else keeps it, so
// the teacher can paste again. Usage-log lines: `sent`, then `failed` or `completed`.
// Any thread; nothing is locked across the clipboard or the browser.
#pragma once

#include <string_view>

#include "drafting/internal/stage_answers.h"
#include "providers/ai_error.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::ai::pipeline {

// Fails with REQUEST_EXPIRED for an unknown or expired id, UNKNOWN "이 요청은 복사·붙이기 방식이
// 아닙니다." for a request of another mode (before revalidation), revalidation's refusals, the
// clipboard failure, or "프롬프트는 복사했지만 사이트를 열지 못했습니다. …" after the copy (no
// `sent` line then).
Result<void, AiError> send_clipboard_request(const AiRuntime& runtime,
                                             const storage::RecordStoreRead& records,
                                             std::string_view request_id, bool open_site);

// The run result, durationMs counted from the request's preparation on the wall clock. Fails as
// the send does about the id and mode, with the clipboard failure or the envelope's refusals
// (CLIPBOARD_EMPTY, CLIPBOARD_IS_PROMPT, MARKER_NOT_FOUND, NONCE_MISMATCH, PARSE_FAILED), each
// logged `failed` with its code and no duration. Text that is not valid UTF-8 is read with
// U+FFFD in place of the broken bytes.
Result<AiRunResult, AiError> paste_clipboard_answer(const AiRuntime& runtime,
                                                    std::string_view request_id,
                                                    bool accept_without_markers);

}  // namespace mireudam::ai::pipeline
