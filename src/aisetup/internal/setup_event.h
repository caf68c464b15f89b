// The "ai:setup" event: every step of an in-app setup as the page sees it. The payload is a JSON
// object with the keys provider, stage, message, method, percent, url, code, failure, domains,
// plan, window and detail, in this order; absent values and an empty domains list are left out,
// and window is written only as true.
// Thread rule: plain values and functions; emitting may happen from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aisetup/internal/setup_failure.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::dispatch {
class EventSink;
}

namespace mireudam::ai::setup {

inline constexpr std::string_view kSetupEventName = "ai:setup";

enum class SetupStage {
  kChecking,
  kInstalling,
  kLoginOpened,
  kNeedCode,
  kDeviceCode,
  kDone,
  kFailed,
  kCancelled,
};
std::string_view setup_stage_text(SetupStage stage);

// "powershell" names the second install way (on Linux an npm install); the page keeps the value
// without showing it.
enum class SetupMethod { kPowershell, kDirect };
std::string_view setup_method_text(SetupMethod method);

struct SetupEvent {
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
  SetupStage stage = SetupStage::kChecking;
  std::string message;
  std::optional<SetupMethod> method;
  std::optional<std::uint8_t> percent;
  std::optional<std::string> url;
  std::optional<std::string> code;
  std::optional<SetupFailure> failure;
  std::vector<std::string> domains;
  std::optional<std::string> plan;
  bool window = false;
  std::optional<std::string> detail;
};

nlohmann::ordered_json setup_event_json(const SetupEvent& event);

// How a setup flow ended.
struct SetupOutcome {
  enum class Kind { kDone, kCancelled, kFailed };
  Kind kind = Kind::kFailed;
  std::optional<std::string> plan;  // done, when known
  SetupFailure failure = SetupFailure::kInstallFailed;  // failed
  std::optional<std::string> detail;                    // failed, when there is one

  static SetupOutcome done(std::optional<std::string> plan) {
    return SetupOutcome{Kind::kDone, std::move(plan), SetupFailure::kInstallFailed, std::nullopt};
  }
  static SetupOutcome cancelled() { return SetupOutcome{Kind::kCancelled, {}, {}, {}}; }
  static SetupOutcome failed(SetupFailure failure, std::optional<std::string> detail = {}) {
    return SetupOutcome{Kind::kFailed, std::nullopt, failure, std::move(detail)};
  }
};

// The name in the setup's sentences: "Claude", "ChatGPT(Codex)", "OpenRouter"; "Claude" for any
// other provider.
std::string_view setup_provider_name(storage::ProviderId provider);

// Sends the event to every window; fails with the sink's description.
Result<void> emit_ai_setup_event(dispatch::EventSink& sink, const SetupEvent& event);
// The same, a failure logged as the warning "ai:setup 이벤트를 보내지 못했습니다: {}".
void emit_ai_setup_logged(dispatch::EventSink& sink, const SetupEvent& event);

}  // namespace mireudam::ai::setup
