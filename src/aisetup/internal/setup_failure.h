// The kind of a failed setup or install of an AI command-line tool, written under the key
// `failure` of the setup events. The installs produce only kScriptBlocked, kNetworkBlocked and
// kInstallFailed. Plain values; any thread.
#pragma once

#include <string_view>

namespace mireudam::ai::setup {

enum class SetupFailure {
  kScriptBlocked,
  kNetworkBlocked,
  kPlanNotEligible,
  kInstallFailed,
  kLoginFailed,
  kDeviceAuthOff,
  kTimeout,
};

constexpr std::string_view setup_failure_text(SetupFailure failure) {
  switch (failure) {
    case SetupFailure::kScriptBlocked: return "scriptBlocked";
    case SetupFailure::kNetworkBlocked: return "networkBlocked";
    case SetupFailure::kPlanNotEligible: return "planNotEligible";
    case SetupFailure::kInstallFailed: return "installFailed";
    case SetupFailure::kLoginFailed: return "loginFailed";
    case SetupFailure::kDeviceAuthOff: return "deviceAuthOff";
    case SetupFailure::kTimeout: return "timeout";
  }
  return "installFailed";
}

}  // namespace mireudam::ai::setup
