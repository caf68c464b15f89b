/*
 * Turns the texts and exit code of a failed CLI run into one AiError for the user. The two report
 * functions collect their texts in matching order, choose the detail excerpt separately, and pass
 * both to report_from_texts. That step looks for a tool server failure, then tries the provider's
 * patterns, and otherwise settles on PROCESS_FAILED. ai_error_for_code then fills in the message,
 * retry flag and action from kDefaults, where a help entry can replace only the message. Nothing
 * is kept between calls except the compiled built-in patterns.
 */
#include "providers/internal/cli_failure.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "providers/cli_text.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::size_t kDetailLimit = 400;

// A row's message goes through fmt::format as a run-time format string, so a literal brace in it
// must be doubled. Rows without "{}" simply ignore the provider's name.
struct CodeDefault {
  std::string_view message;  // "{}" is the provider's name
  bool retryable;
  std::optional<AiAction> action;
};

// In the code order of AiErrorCode.
constexpr std::array<CodeDefault, 19> kDefaults{{
    {"AI 요청이 실패했습니다.", false, std::nullopt},                       // SCOPE_DENIED
    {"AI 요청이 실패했습니다.", false, std::nullopt},                       // DEID_FAILED
    {"AI 요청이 실패했습니다.", false, std::nullopt},                       // REQUEST_EXPIRED
    {"{}이(가) 설치되어 있지 않습니다.", false, AiAction::kInstall},         // NOT_INSTALLED
    {"{}에 로그인되어 있지 않습니다.", false, AiAction::kLogin},             // NOT_LOGGED_IN
    {"{} API 키가 없습니다.", false, AiAction::kEnterKey},                   // NO_API_KEY
    {"{}이(가) API 키를 받아들이지 않았습니다.", false, AiAction::kEnterKey}, // INVALID_API_KEY
    {"사용 한도에 도달했습니다. 잠시 뒤 다시 시도하세요.", true, AiAction::kSwitchToClipboard},
    {"네트워크 연결에 실패했습니다. 인터넷 연결을 확인하고 다시 시도하세요.", true, AiAction::kRetry},
    {"응답이 늦어 중단했습니다.", true, AiAction::kRetry},                  // TIMEOUT
    {"취소했습니다.", true, std::nullopt},                                   // CANCELLED
    {"{} 실행이 실패했습니다.", true, AiAction::kRetry},                     // PROCESS_FAILED
    {"AI 요청이 실패했습니다.", true, AiAction::kPasteAgain},                // CLIPBOARD_EMPTY
    {"AI 요청이 실패했습니다.", true, AiAction::kPasteAgain},                // CLIPBOARD_IS_PROMPT
    {"AI 요청이 실패했습니다.", true, AiAction::kPasteAgain},                // MARKER_NOT_FOUND
    {"AI 요청이 실패했습니다.", true, AiAction::kPasteAgain},                // NONCE_MISMATCH
    {"AI 응답을 해석하지 못했습니다.", true, AiAction::kRetry},              // PARSE_FAILED
    {"AI 요청이 실패했습니다.", false, std::nullopt},                       // INSUFFICIENT_EVIDENCE
    {"AI 요청이 실패했습니다.", true, AiAction::kRetry},                     // UNKNOWN
}};

const RE2& model_unavailable_pattern() {
  static const RE2 pattern(
      "(?i)issue with the selected model|unrecognized_model|model_not_found|model is not supported");
  return pattern;
}

// Codex's answer when a tool server that the run requires cannot be reached: the program's own
// server, which is on this machine, so it is no network failure.
const RE2& tool_server_failure_pattern() {
  // The optional "s" and the [sz] accept both "required MCP server failed to initialize" and
  // "required MCP servers failed to initialise". Unlike the model pattern, this one is
  // case-sensitive.
  static const RE2 pattern("required MCP servers? failed to initiali[sz]e");
  return pattern;
}

using text::is_blank;

// Text that clips to nothing becomes nullopt, so an error carries either a non-empty detail or
// none.
std::optional<std::string> clipped_detail(std::string_view text) {
  std::string clipped = clip_cli_text(text, kDetailLimit);
  if (clipped.empty()) return std::nullopt;
  return clipped;
}

// The shared end of both reports: the matched code's error, or PROCESS_FAILED whose sentence is
// always the exit-status one (a help entry for PROCESS_FAILED never shows here).
AiError report_from_texts(const CliFailureSource& source, const std::vector<std::string>& texts,
                          std::optional<std::int32_t> exit_code, std::optional<std::string> detail) {
  // This comes before the provider's patterns, so that a broad pattern, such as one for network
  // errors, cannot claim the text first.
  if (tool_server_failed(texts)) {
    AiError error = ai_error_for_code(AiErrorCode::kProcessFailed, source.help, source.name,
                                      std::move(detail));
    // Set after ai_error_for_code because that call may have used the help entry for
    // PROCESS_FAILED; the retry flag and action from the table stay.
    error.message = std::string(kToolServerFailure);
    return error;
  }
  const std::optional<AiErrorCode> code = match_error_patterns(source.patterns, texts);
  AiError error = ai_error_for_code(code.value_or(AiErrorCode::kProcessFailed), source.help,
                                    source.name, std::move(detail));
  if (!code || *code == AiErrorCode::kProcessFailed) {
    error.message = cli_failure_message(source.name, texts, exit_code);
  }
  return error;
}

}  // namespace

bool tool_server_failed(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    return RE2::PartialMatch(text, tool_server_failure_pattern());
  });
}

AiError ai_error_for_code(AiErrorCode code, const HelpMap& help, std::string_view provider_name,
                          std::optional<std::string> detail) {
  // The enum value is the row index and operator[] does not check it, so a code added or moved in
  // AiErrorCode needs the same change in kDefaults.
  const CodeDefault& fallback = kDefaults[static_cast<std::size_t>(code)];
  std::string message;
  if (const HelpEntry* entry = find_help_entry(help, code)) {
    // A help message is used word for word; "{}" in it is not replaced by the provider's name.
    message = entry->message;
  } else {
    message = fmt::format(fmt::runtime(fallback.message), provider_name);
  }
  return AiError{code, std::move(message), std::move(detail), fallback.retryable, fallback.action};
}

// Pattern order outranks text order, because the patterns are the outer loop. If the first text
// matches only the second pattern and the second text matches the first pattern, the first
// pattern's code is returned.
std::optional<AiErrorCode> match_error_patterns(const std::vector<ErrorPattern>& patterns,
                                                const std::vector<std::string>& texts) {
  RE2::Options options;
  options.set_log_errors(false);
  for (const ErrorPattern& entry : patterns) {
    const RE2 expression(entry.pattern, options);
    // A pattern that does not compile is skipped without a log line, and the remaining ones still
    // apply.
    if (!expression.ok()) continue;
    for (const std::string& text : texts) {
      if (RE2::PartialMatch(text, expression)) return entry.code;
    }
  }
  return std::nullopt;
}

// An unavailable model outranks the exit status in the sentence shown. Otherwise exit code 1 ends
// the message with "(종료 코드 1)", and a missing code prints "없음" in its place.
std::string cli_failure_message(std::string_view provider_name,
                                const std::vector<std::string>& texts,
                                std::optional<std::int32_t> exit_code) {
  for (const std::string& text : texts) {
    if (RE2::PartialMatch(text, model_unavailable_pattern())) {
      return "이 계정에서는 이 모델을 쓸 수 없어요.";
    }
  }
  const std::string code = exit_code ? std::to_string(*exit_code) : std::string("없음");
  return fmt::format("{} 실행이 실패했습니다(종료 코드 {}).", provider_name, code);
}

AiError cli_parse_failure(std::string_view provider_name, const HelpMap& help,
                          std::string_view output) {
  AiError error = ai_error_for_code(AiErrorCode::kParseFailed, help, provider_name,
                                    clipped_detail(output));
  // Overwrites whatever ai_error_for_code chose, so a help entry for PARSE_FAILED is not shown on
  // this path.
  error.message = fmt::format("{}의 응답을 해석하지 못했습니다.", provider_name);
  return error;
}

AiError report_cli_output_failure(const CliFailureSource& source, const ProcessOutput& output,
                                  const std::optional<std::string>& extra) {
  std::vector<std::string> texts;
  if (extra) texts.push_back(*extra);
  texts.push_back(output.stderr_text);
  texts.push_back(output.stdout_text);
  std::optional<std::string> detail;
  // The detail prefers stderr, then extra, then stdout, while matching starts with extra. An extra
  // that is present but empty still takes the second branch, so stdout is not used then.
  if (!is_blank(output.stderr_text)) {
    detail = clipped_detail(output.stderr_text);
  } else if (extra) {
    detail = clipped_detail(*extra);
  } else {
    detail = clipped_detail(output.stdout_text);
  }
  return report_from_texts(source, texts, output.exit_code, std::move(detail));
}

AiError report_cli_failure(const CliFailureSource& source, std::string_view stderr_text,
                           std::optional<std::int32_t> exit_code,
                           const std::optional<std::string>& extra) {
  std::vector<std::string> texts;
  if (extra) texts.push_back(*extra);
  texts.emplace_back(stderr_text);
  // A missing exit code does not compare equal to 0, so only a real exit status of 0 gets here.
  // With no extra and no matching pattern, the run counts as finished with an unreadable answer.
  if (!extra && exit_code == 0 && !match_error_patterns(source.patterns, texts)) {
    return cli_parse_failure(source.name, source.help, stderr_text);
  }
  // There is no stdout to fall back on here, so blank stderr without an extra leaves the detail
  // unset.
  std::optional<std::string> detail;
  if (!is_blank(stderr_text)) {
    detail = clipped_detail(stderr_text);
  } else if (extra) {
    detail = clipped_detail(*extra);
  }
  return report_from_texts(source, texts, exit_code, std::move(detail));
}

}  // namespace mireudam::ai
