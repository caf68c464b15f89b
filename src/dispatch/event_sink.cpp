/*
 * Both entry points meet in one helper that writes the payload as compact JSON, sends it once
 * without a retry and turns a failure into a log warning.
 */
#include "dispatch/event_sink.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "json/json_write.h"

namespace mireudam::dispatch {
namespace {

void log_emit_failure(std::string_view event, const std::string& reason) {
  log::warn("mireudam::app::event_sink", "이벤트를 보내지 못했습니다",
            {{"event", event}, {"reason", reason}});
}

void deliver(EventSink& sink, std::optional<std::string_view> window, std::string_view event,
             const nlohmann::ordered_json& payload) {
  // The text is a temporary that lives until send returns, so a sink that queues the event must
  // copy it.
  auto sent = sink.send(window, event, json::to_compact_text(payload));
  if (!sent) log_emit_failure(event, sent.error());
}

}  // namespace

void emit(EventSink& sink, std::string_view event, const nlohmann::ordered_json& payload) {
  deliver(sink, std::nullopt, event, payload);
}

void emit_to(EventSink& sink, std::string_view window, std::string_view event,
             const nlohmann::ordered_json& payload) {
  deliver(sink, window, event, payload);
}

}  // namespace mireudam::dispatch
