// An EventSink for tests: keeps every event it is sent, in order, and can be told to fail.
// Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/event_sink.h"

namespace mireudam::testing {

struct RecordedEvent {
  std::optional<std::string> window;  // none: sent to every window
  std::string event;
  std::string payload;  // compact JSON text
};

class RecordingEventSink : public dispatch::EventSink {
 public:
  Result<void> send(std::optional<std::string_view> window, std::string_view event,
                    std::string_view payload_json) override;

  std::vector<RecordedEvent> events() const;
  // From now on every send fails with `reason` and records nothing; none makes them succeed.
  void fail_sends(std::optional<std::string> reason);
  void clear();

 private:
  mutable std::mutex mu_;
  // Guarded by mu_
  std::vector<RecordedEvent> events_;
  std::optional<std::string> failure_;
};

}  // namespace mireudam::testing
