/*
 * Every method takes the one mutex, so sending threads and the reading test never see a half-made
 * change. A set failure is tested before anything is stored.
 */
#include "support/recording_event_sink.h"

namespace mireudam::testing {

Result<void> RecordingEventSink::send(std::optional<std::string_view> window,
                                      std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mu_);
  if (failure_) return fail(*failure_);
  // Owning copies, because the views need not outlive the call.
  events_.push_back(
      RecordedEvent{window ? std::optional<std::string>(std::string(*window)) : std::nullopt,
                    std::string(event), std::string(payload_json)});
  return {};
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void RecordingEventSink::fail_sends(std::optional<std::string> reason) {
  std::lock_guard lock(mu_);
  failure_ = std::move(reason);
}

// Leaves a set failure in force.
void RecordingEventSink::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

}  // namespace mireudam::testing
