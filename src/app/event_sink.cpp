/*
 * Sends page events as compact JSON text through the sink. emit names no window and emit_to names
 * one; both end in deliver, which writes a failed send to stderr and returns nothing, so callers
 * cannot tell that an event was lost.
 */
#include "app/event_sink.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace mireudam::app {
namespace {

// TODO(log): switch to the program's log once it exists.
void log_emit_failure(std::string_view event, const std::string& reason) {
  std::fprintf(stderr, "이벤트 전달 실패 event=\"%.*s\" reason=\"%s\"\n",
               static_cast<int>(event.size()), event.data(), reason.c_str());
}

void deliver(EventSink& sink, std::optional<std::string_view> window, std::string_view event,
             const nlohmann::ordered_json& payload) {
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

}  // namespace mireudam::app
