/*
 * Turns a SetupEvent into the JSON text that goes to the sink under kSetupEventName. The text
 * functions supply the words for the enum fields, setup_event_json builds the object from them,
 * and emit_ai_setup_event dumps and sends it. A failed send either goes back to the caller or,
 * through emit_ai_setup_logged, ends as a warning, so that caller carries on. Nothing is kept
 * between calls.
 */
#include "aisetup/internal/setup_event.h"

#include <fmt/format.h>

#include "base/log.h"
#include "dispatch/event_sink.h"
#include "json/json_scalar_read.h"

namespace mireudam::ai::setup {

std::string_view setup_stage_text(SetupStage stage) {
  switch (stage) {
    case SetupStage::kChecking: return "checking";
    case SetupStage::kInstalling: return "installing";
    case SetupStage::kLoginOpened: return "loginOpened";
    case SetupStage::kNeedCode: return "needCode";
    case SetupStage::kDeviceCode: return "deviceCode";
    case SetupStage::kDone: return "done";
    case SetupStage::kFailed: return "failed";
    case SetupStage::kCancelled: return "cancelled";
  }
  // Only a value outside the listed stages gets here.
  return "failed";
}

std::string_view setup_method_text(SetupMethod method) {
  return method == SetupMethod::kDirect ? "direct" : "powershell";
}

// Provider, stage and message are written for each event; the other keys are left out when unset,
// not written as null. The tests ask whether a value is held, so a percent of 0 still appears.
nlohmann::ordered_json setup_event_json(const SetupEvent& event) {
  nlohmann::ordered_json out;
  out["provider"] = json::enum_name(event.provider);
  out["stage"] = setup_stage_text(event.stage);
  out["message"] = event.message;
  if (event.method) out["method"] = setup_method_text(*event.method);
  if (event.percent) out["percent"] = *event.percent;
  if (event.url) out["url"] = *event.url;
  if (event.code) out["code"] = *event.code;
  if (event.failure) out["failure"] = setup_failure_text(*event.failure);
  if (!event.domains.empty()) out["domains"] = event.domains;
  if (event.plan) out["plan"] = *event.plan;
  if (event.window) out["window"] = true;
  if (event.detail) out["detail"] = *event.detail;
  return out;
}

std::string_view setup_provider_name(storage::ProviderId provider) {
  switch (provider) {
    case storage::ProviderId::kCodexCli: return "ChatGPT(Codex)";
    case storage::ProviderId::kOpenaiCompat: return "OpenRouter";
    default: return "Claude";
  }
}

Result<void> emit_ai_setup_event(dispatch::EventSink& sink, const SetupEvent& event) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // make dump throw. An indent of -1 keeps the text on one line.
  const std::string payload =
      setup_event_json(event).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return sink.send(std::nullopt, kSetupEventName, payload);
}

void emit_ai_setup_logged(dispatch::EventSink& sink, const SetupEvent& event) {
  if (auto sent = emit_ai_setup_event(sink, event); !sent) {
    log::warn("mireudam::aisetup",
              fmt::format("ai:setup 이벤트를 보내지 못했습니다: {}", sent.error()));
  }
}

}  // namespace mireudam::ai::setup
