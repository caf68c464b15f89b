// Where events leave the core on their way to the page ("chat:progress", "settings:changed",
// ...): the bridge implements EventSink and streams each event to its windows; tests record
// them. An event is its name and a compact JSON payload. Implementations must be thread-safe:
// any command or job may emit at any time.
//
// Code that emits calls emit() / emit_to(), never send(): a failed emit is logged and otherwise
// ignored, because a window that cannot be reached must not fail the work that produced the event.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::dispatch {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Delivers one event to the window labelled `window`, or to every window when it is none.
  // Fails with a description of what went wrong (logged by the callers, never shown).
  virtual Result<void> send(std::optional<std::string_view> window, std::string_view event,
                            std::string_view payload_json) = 0;
};

// Sends to every window.
void emit(EventSink& sink, std::string_view event, const nlohmann::ordered_json& payload);
// Sends to one window ("main", "memo").
void emit_to(EventSink& sink, std::string_view window, std::string_view event,
             const nlohmann::ordered_json& payload);

}  // namespace mireudam::dispatch
