// AiError: the error value of AI work, the one every AI command fails with. `message` is the
// Korean sentence the teacher sees; `detail` carries what a maintainer needs (never shown as the
// sentence); `retryable` and `action` tell the page what it may offer. Plain value type.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_read.h"

namespace mireudam::ai {

enum class AiErrorCode {
  kScopeDenied,
  kDeidFailed,
  kRequestExpired,
  kNotInstalled,
  kNotLoggedIn,
  kNoApiKey,
  kInvalidApiKey,
  kRateLimited,
  kNetwork,
  kTimeout,
  kCancelled,
  kProcessFailed,
  kClipboardEmpty,
  kClipboardIsPrompt,
  kMarkerNotFound,
  kNonceMismatch,
  kParseFailed,
  kInsufficientEvidence,
  kUnknown,
};

// What the page may offer the teacher next.
enum class AiAction {
  kInstall,
  kLogin,
  kEnterKey,
  kRecheck,
  kSwitchToClipboard,
  kRetry,
  kPasteAgain
};

struct AiError {
  AiErrorCode code = AiErrorCode::kUnknown;
  std::string message;
  std::optional<std::string> detail;
  bool retryable = false;
  std::optional<AiAction> action;

  bool operator==(const AiError&) const = default;
};

// The providers' sentence for a model the teacher's account may not use. A picked model of the
// chat falls back on exactly this text and on nothing else, so it is written only here.
inline constexpr std::string_view kModelUnavailableMessage = "이 계정에서는 이 모델을 쓸 수 없어요.";

// An error that the teacher cannot fix by trying again: no detail, not retryable, no action.
inline AiError plain_ai_error(AiErrorCode code, std::string message) {
  return AiError{code, std::move(message), std::nullopt, false, std::nullopt};
}

// UNKNOWN "{what}을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.".
inline AiError record_not_found(std::string_view what) {
  return plain_ai_error(AiErrorCode::kUnknown,
                        std::string(what) +
                            "을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.");
}

}  // namespace mireudam::ai

namespace mireudam::json {

template <>
struct EnumNames<ai::AiErrorCode> {
  static constexpr std::array<std::pair<ai::AiErrorCode, std::string_view>, 19> kNames{{
      {ai::AiErrorCode::kScopeDenied, "SCOPE_DENIED"},
      {ai::AiErrorCode::kDeidFailed, "DEID_FAILED"},
      {ai::AiErrorCode::kRequestExpired, "REQUEST_EXPIRED"},
      {ai::AiErrorCode::kNotInstalled, "NOT_INSTALLED"},
      {ai::AiErrorCode::kNotLoggedIn, "NOT_LOGGED_IN"},
      {ai::AiErrorCode::kNoApiKey, "NO_API_KEY"},
      {ai::AiErrorCode::kInvalidApiKey, "INVALID_API_KEY"},
      {ai::AiErrorCode::kRateLimited, "RATE_LIMITED"},
      {ai::AiErrorCode::kNetwork, "NETWORK"},
      {ai::AiErrorCode::kTimeout, "TIMEOUT"},
      {ai::AiErrorCode::kCancelled, "CANCELLED"},
      {ai::AiErrorCode::kProcessFailed, "PROCESS_FAILED"},
      {ai::AiErrorCode::kClipboardEmpty, "CLIPBOARD_EMPTY"},
      {ai::AiErrorCode::kClipboardIsPrompt, "CLIPBOARD_IS_PROMPT"},
      {ai::AiErrorCode::kMarkerNotFound, "MARKER_NOT_FOUND"},
      {ai::AiErrorCode::kNonceMismatch, "NONCE_MISMATCH"},
      {ai::AiErrorCode::kParseFailed, "PARSE_FAILED"},
      {ai::AiErrorCode::kInsufficientEvidence, "INSUFFICIENT_EVIDENCE"},
      {ai::AiErrorCode::kUnknown, "UNKNOWN"},
  }};
};

template <>
struct EnumNames<ai::AiAction> {
  static constexpr std::array<std::pair<ai::AiAction, std::string_view>, 7> kNames{{
      {ai::AiAction::kInstall, "install"},
      {ai::AiAction::kLogin, "login"},
      {ai::AiAction::kEnterKey, "enter_key"},
      {ai::AiAction::kRecheck, "recheck"},
      {ai::AiAction::kSwitchToClipboard, "switch_to_clipboard"},
      {ai::AiAction::kRetry, "retry"},
      {ai::AiAction::kPasteAgain, "paste_again"},
  }};
};

}  // namespace mireudam::json
