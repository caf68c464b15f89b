/*
 * Turns the progress of an AI request into "ai:progress" events. ProgressSender holds its mutex
 * while it sends, so events from several threads go out one at a time. finish sends the last event
 * and closes the sender, after which both send and finish do nothing.
 */
#include "drafting/internal/ai_progress.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "json/json_write.h"

namespace mireudam::ai::pipeline {
namespace {
constexpr std::string_view kTarget = "mireudam::drafting::progress";
}

nlohmann::ordered_json ai_progress_json(const AiProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["requestId"] = progress.request_id;
  out["phase"] = std::string(json::enum_name(progress.phase));
  out["elapsedMs"] = progress.elapsed_ms;
  if (progress.message) out["message"] = *progress.message;
  return out;
}

void emit_ai_progress(dispatch::EventSink& events, const AiProgress& progress) {
  auto sent = events.send(std::nullopt, "ai:progress",
                          json::to_compact_text(ai_progress_json(progress)));
  // A failed send is only logged, so losing a progress event doesn't stop the request.
  if (!sent) log::warn(kTarget, "ai:progress 이벤트를 보내지 못했습니다: " + sent.error());
}

std::uint64_t elapsed_millis(const util::Clock& clock, util::Clock::TimePoint start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
  // Clamps a negative difference to 0, because casting -5 to unsigned would report an enormous
  // time.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void ProgressSender::send(ProgressPhase phase, std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  emit_ai_progress(events_, {request_id_, phase, elapsed_millis(clock_, start_), std::move(message)});
}

void ProgressSender::finish(ProgressPhase phase, std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  emit_ai_progress(events_, {request_id_, phase, elapsed_millis(clock_, start_), std::move(message)});
}

}  // namespace mireudam::ai::pipeline
