/*
 * Turns failed HTTP calls into errors with a message, a detail and a next action. For a status
 * error the code comes from the section's status list first, then from its body patterns, and is a
 * network error otherwise. Server and transport texts have the key replaced by "***" before they
 * become the detail.
 */
#include "providers/http/internal/http_errors.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::size_t kBodyCharsInDetail = 300;
constexpr std::string_view kServerTrouble = "AI 서버와 통신하지 못했습니다. 잠시 뒤 다시 시도하세요.";

AiError retryable_error(AiErrorCode code, std::string message, std::optional<std::string> detail) {
  return AiError{code, std::move(message), std::move(detail), true, AiAction::kRetry};
}

AiErrorCode code_by_patterns(const HttpManifest& section, std::string_view body) {
  RE2::Options options;
  options.set_log_errors(false);
  // The first matching rule wins, so the order in the manifest matters. A pattern that does not
  // compile is skipped, and the rest still apply.
  for (const ErrorPattern& rule : section.error_patterns) {
    const RE2 pattern(rule.pattern, options);
    if (!pattern.ok()) continue;
    if (RE2::PartialMatch(body, pattern)) return rule.code;
  }
  return AiErrorCode::kNetwork;
}

}  // namespace

std::string mask_key(std::string_view text, std::string_view key) {
  // An empty key would be found at the same position again and again, and the loop would not end.
  if (key.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, from)) {
    out.append(text.substr(from, at - from));
    out.append("***");
    from = at + key.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string clean_error_body(std::string_view body, std::string_view key) {
  // Masking comes before the cut: cutting first could split the key at character 300 and leave a
  // piece that no longer matches.
  const std::string masked = mask_key(text::to_utf8_lossy(body), key);
  return std::string(text::truncate_chars(masked, kBodyCharsInDetail));
}

AiError http_status_error(const HttpManifest& section, long status, std::string_view body,
                          std::string_view key) {
  const std::string readable = text::to_utf8_lossy(body);
  AiErrorCode code = AiErrorCode::kNetwork;
  // A negative status would turn into a large number in the cast, so it goes straight to the
  // patterns.
  if (auto listed = status >= 0 ? status_code_error(section, static_cast<unsigned>(status))
                                : std::nullopt) {
    code = *listed;
  } else {
    code = code_by_patterns(section, readable);
  }
  std::string detail = fmt::format("HTTP {}: {}", status, clean_error_body(body, key));
  switch (code) {
    case AiErrorCode::kInvalidApiKey:
      // Not retryable, since the same key would be refused again; the action leads to entering a
      // key.
      return AiError{code, "API 키가 올바르지 않거나 권한이 없습니다. 키를 다시 확인해 저장하세요.",
                     std::move(detail), false, AiAction::kEnterKey};
    case AiErrorCode::kRateLimited:
      return retryable_error(code,
                             "무료 사용 한도(분당·하루 요청 수)를 넘었습니다. 잠시 뒤 다시 "
                             "시도하거나 다른 모델을 고르세요.",
                             std::move(detail));
    case AiErrorCode::kTimeout:
      return retryable_error(code, "서버 응답이 너무 오래 걸립니다.", std::move(detail));
    default:
      // Other codes share this general message but keep their own code for the caller.
      return retryable_error(code, std::string(kServerTrouble), std::move(detail));
  }
}

AiError http_transport_error(std::string_view failure, std::string_view key) {
  return retryable_error(AiErrorCode::kNetwork,
                         "AI 서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요.",
                         mask_key(failure, key));
}

AiError no_answer_text_error(std::string_view body, std::string_view key) {
  return retryable_error(AiErrorCode::kParseFailed, "AI 응답에서 글을 찾지 못했습니다.",
                         clean_error_body(body, key));
}

AiError http_no_key_error() {
  return AiError{AiErrorCode::kNoApiKey, "API 키가 없습니다. 설정에서 키를 입력하세요.",
                 std::nullopt, false, AiAction::kEnterKey};
}

AiError http_cancelled_error() {
  return plain_ai_error(AiErrorCode::kCancelled, "요청을 취소했습니다.");
}

AiError http_timeout_error() {
  return retryable_error(AiErrorCode::kTimeout,
                         "AI 응답을 기다리는 시간이 지났습니다. 다시 시도하세요.", std::nullopt);
}

}  // namespace mireudam::ai
