/*
 * Carries a prepared request out through the clipboard and brings the answer back in a separate,
 * later call. The two calls share the pending store: sending looks the request up and checks it
 * against the records again, and pasting uses the same entry's nonce and sent prompt to find the
 * answer in the copied text. Both refuse a request of another mode before they touch the
 * clipboard. Only a paste whose answer could be parsed removes the entry.
 */
#include "drafting/clipboard_requests.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "drafting/internal/request_log.h"
#include "drafting/internal/revalidate.h"
#include "providers/ai_runtime.h"
#include "providers/clipboard_bridge.h"
#include "providers/envelope.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai::pipeline {
namespace {

Result<PendingEntry, AiError> clipboard_entry(const AiRuntime& runtime,
                                             std::string_view request_id) {
  auto entry = runtime.pending().get(request_id);
  if (!entry) return fail(std::move(entry).error());
  if (entry->request.mode != RequestMode::kRoundtrip) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, "이 요청은 복사·붙이기 방식이 아닙니다."));
  }
  return std::move(*entry);
}

// An unreadable creation time counts as 0 ms, and so does one later than now, since the wall clock
// may have been set back and a negative count would turn into a huge unsigned number.
std::uint64_t millis_since(const util::Clock& clock, std::string_view created_at) {
  const auto created = util::parse_rfc3339(created_at);
  if (!created) return 0;
  const auto now = std::chrono::floor<std::chrono::milliseconds>(clock.now());
  const auto elapsed = now - *created;
  return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
}

// Parsing reports an unreadable answer as a warning inside a normal result, so the warnings have
// to be searched to tell it from a usable one.
bool stage_unreadable(const AiRunResult& result) {
  return std::any_of(result.warnings.begin(), result.warnings.end(), [](const deid::AiWarning& w) {
    return w.code == deid::AiWarningCode::kJsonParseFailed;
  });
}

}  // namespace

Result<void, AiError> send_clipboard_request(const AiRuntime& runtime,
                                             const storage::RecordStoreRead& records,
                                             std::string_view request_id, bool open_site) {
  auto entry = clipboard_entry(runtime, request_id);
  if (!entry) return fail(std::move(entry).error());
  // The texts handed to the bridge are the ones this check returns, so a refusal here leaves the
  // clipboard untouched.
  auto texts = revalidate_pending_request(runtime.pending(), *entry, records);
  if (!texts) return fail(std::move(texts).error());
  const storage::Settings settings = records.settings_snapshot();
  std::optional<UrlOpener> opener;
  if (runtime.url_opener()) opener = runtime.url_opener();
  const ClipboardBridge bridge(runtime.manifest().providers.clipboard, settings.ai.clipboard_site,
                               runtime.clipboard(), std::move(opener),
                               runtime.manifest_source().has_value(), runtime.clock());
  auto sent = bridge.send(RunRequest{texts->prompt, texts->nonce, texts->system_prompt}, open_site);
  if (!sent) return fail(std::move(sent).error());
  log_request_event(runtime, entry->request, AiLogStatus::kSent);
  return {};
}

Result<AiRunResult, AiError> paste_clipboard_answer(const AiRuntime& runtime,
                                                    std::string_view request_id,
                                                    bool accept_without_markers) {
  auto entry = clipboard_entry(runtime, request_id);
  if (!entry) return fail(std::move(entry).error());
  const PendingRequest& request = entry->request;
  // Taken before the clipboard is read, so the time covers the wait for the teacher's paste but
  // not the reading and parsing below.
  const std::uint64_t duration_ms = millis_since(runtime.clock(), request.created_at);
  auto pasted = read_clipboard_text(runtime.clipboard());
  if (!pasted) {
    log_request_event(runtime, request, AiLogStatus::kFailed, pasted.error().code);
    return fail(std::move(pasted).error());
  }
  const std::string text = text::to_utf8_lossy(*pasted);
  // The sent prompt goes along with the nonce so that a clipboard still holding the prompt can be
  // told from an answer.
  auto answer = extract_enveloped_answer(
      text, request.nonce, request.sent_prompt,
      accept_without_markers ? WithoutMarkers::kAcceptWhole : WithoutMarkers::kRefuse);
  if (!answer) {
    log_request_event(runtime, request, AiLogStatus::kFailed, answer.error().code);
    return fail(std::move(answer).error());
  }
  AiRunResult result = parse_stage_answer(request, *answer, duration_ms, request.model);
  // An unreadable answer is logged as failed yet returned as a result, so the caller still
  // receives its warnings. Returning here skips the removal below and leaves the request open for
  // another paste.
  if (stage_unreadable(result)) {
    log_request_event(runtime, request, AiLogStatus::kFailed, AiErrorCode::kParseFailed,
                      duration_ms);
    return result;
  }
  log_request_event(runtime, request, AiLogStatus::kCompleted, std::nullopt, duration_ms);
  runtime.pending().remove(request.request_id);
  return result;
}

}  // namespace mireudam::ai::pipeline
