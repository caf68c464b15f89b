// The "ai:progress" event of a one-shot run and the sender that a run and its ticker share: once
// the final event (done, failed or cancelled) is out, the sender is closed and a tick that comes
// late sends nothing. A failed emit is only logged. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dispatch/event_sink.h"
#include "json/json_read.h"
#include "util/clock.h"

namespace mireudam::ai::pipeline {

enum class ProgressPhase { kStarting, kRunning, kParsing, kDone, kFailed, kCancelled };

struct AiProgress {
  std::string request_id;
  ProgressPhase phase = ProgressPhase::kStarting;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> message;  // left out of the event when none
};

// requestId, phase, elapsedMs, message (only when present).
nlohmann::ordered_json ai_progress_json(const AiProgress& progress);

// Sends "ai:progress" to every window; a failure is logged "ai:progress 이벤트를 보내지 못했습니다:
// {error}" and changes nothing.
void emit_ai_progress(dispatch::EventSink& events, const AiProgress& progress);

// Whole milliseconds from `start` to now; 0 when the clock reads earlier.
std::uint64_t elapsed_millis(const util::Clock& clock, util::Clock::TimePoint start);

class ProgressSender {
 public:
  ProgressSender(dispatch::EventSink& events, const util::Clock& clock, std::string request_id,
                 util::Clock::TimePoint start)
      : events_(events), clock_(clock), request_id_(std::move(request_id)), start_(start) {}

  // An event of `phase` now, unless the final event was sent.
  void send(ProgressPhase phase, std::optional<std::string> message = std::nullopt);
  // The final event; nothing is sent after it.
  void finish(ProgressPhase phase, std::optional<std::string> message = std::nullopt);

 private:
  dispatch::EventSink& events_;
  const util::Clock& clock_;
  const std::string request_id_;
  const util::Clock::TimePoint start_;
  std::mutex mu_;
  bool closed_ = false;  // guarded by mu_
};

}  // namespace mireudam::ai::pipeline

namespace mireudam::json {

template <>
struct EnumNames<ai::pipeline::ProgressPhase> {
  static constexpr std::array<std::pair<ai::pipeline::ProgressPhase, std::string_view>, 6> kNames{{
      {ai::pipeline::ProgressPhase::kStarting, "starting"},
      {ai::pipeline::ProgressPhase::kRunning, "running"},
      {ai::pipeline::ProgressPhase::kParsing, "parsing"},
      {ai::pipeline::ProgressPhase::kDone, "done"},
      {ai::pipeline::ProgressPhase::kFailed, "failed"},
      {ai::pipeline::ProgressPhase::kCancelled, "cancelled"},
  }};
};

}  // namespace mireudam::json
