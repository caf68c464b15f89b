// How a finished run of Claude Code or Codex that gave no usable answer becomes the AI error the
// teacher sees: the manifest's error patterns pick a code, its help entry (or the built-in text
// of that code) gives the sentence, and the end of the tool's own output is the detail.
// Thread rule: pure functions; the model-unavailable expression is built once and only read, the
// manifest's patterns are compiled at each report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/internal/process_runner.h"
#include "providers/manifest_entries.h"

namespace mireudam::ai {

// The error of `code`: the help entry's message verbatim when the section has one, else the
// built-in sentence with the provider's name; retryable and action always from the built-in table.
AiError ai_error_for_code(AiErrorCode code, const HelpMap& help, std::string_view provider_name,
                          std::optional<std::string> detail);

// Whether a text says that Codex could not start a tool server the run requires (the program's
// own): such a run fails as PROCESS_FAILED with `kToolServerFailure`, whatever the patterns say.
bool tool_server_failed(const std::vector<std::string>& texts);
inline constexpr std::string_view kToolServerFailure =
    "Codex가 앱의 도구에 연결하지 못했습니다. 자료 찾기·기록·칸 쓰기를 할 수 없어 답하지 않았습니다. "
    "다시 시도해 보세요.";

// The code of the first pattern (manifest order) that matches any text (texts in order); a
// pattern that does not compile is skipped.
std::optional<AiErrorCode> match_error_patterns(const std::vector<ErrorPattern>& patterns,
                                                const std::vector<std::string>& texts);

// "이 계정에서는 이 모델을 쓸 수 없어요." when a text says the model is not available, else
// "{name} 실행이 실패했습니다(종료 코드 {code or 없음})."
std::string cli_failure_message(std::string_view provider_name,
                                const std::vector<std::string>& texts,
                                std::optional<std::int32_t> exit_code);

// PARSE_FAILED "{name}의 응답을 해석하지 못했습니다." with the end of `output` as detail.
AiError cli_parse_failure(std::string_view provider_name, const HelpMap& help,
                          std::string_view output);

struct CliFailureSource {
  std::string_view name;
  const HelpMap& help;
  const std::vector<ErrorPattern>& patterns;
};

// A finished one-shot run: the extra text (the answer's own error text), stderr and stdout.
AiError report_cli_output_failure(const CliFailureSource& source, const ProcessOutput& output,
                                  const std::optional<std::string>& extra);

// A finished streaming run, which only has stderr and the exit status.
AiError report_cli_failure(const CliFailureSource& source, std::string_view stderr_text,
                           std::optional<std::int32_t> exit_code,
                           const std::optional<std::string>& extra);

}  // namespace mireudam::ai
