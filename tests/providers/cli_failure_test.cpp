// The per-code errors of the command-line providers and the report of a failed streaming run,
// as pure tables.
#include "providers/cli_text.h"
#include "providers/internal/cli_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "json/json_read.h"

namespace mireudam::ai {
namespace {

using C = AiErrorCode;
using A = AiAction;

// The help map passed here is empty, so the expected sentences are the built-in ones with the tool
// name "도구" put in. Codes that share the general sentence can still differ in the rest: kUnknown
// may be retried and offers kRetry, while kScopeDenied may not and offers no action.
TEST(CliFailureTest, EveryCodeHasItsMessageRetryAndAction) {
  struct Case {
    AiErrorCode code;
    const char* message;
    bool retryable;
    std::optional<AiAction> action;
  } const kCases[] = {
      {C::kScopeDenied, "AI 요청이 실패했습니다.", false, std::nullopt},
      {C::kDeidFailed, "AI 요청이 실패했습니다.", false, std::nullopt},
      {C::kRequestExpired, "AI 요청이 실패했습니다.", false, std::nullopt},
      {C::kNotInstalled, "도구이(가) 설치되어 있지 않습니다.", false, A::kInstall},
      {C::kNotLoggedIn, "도구에 로그인되어 있지 않습니다.", false, A::kLogin},
      {C::kNoApiKey, "도구 API 키가 없습니다.", false, A::kEnterKey},
      {C::kInvalidApiKey, "도구이(가) API 키를 받아들이지 않았습니다.", false, A::kEnterKey},
      {C::kRateLimited, "사용 한도에 도달했습니다. 잠시 뒤 다시 시도하세요.", true,
       A::kSwitchToClipboard},
      {C::kNetwork, "네트워크 연결에 실패했습니다. 인터넷 연결을 확인하고 다시 시도하세요.", true,
       A::kRetry},
      {C::kTimeout, "응답이 늦어 중단했습니다.", true, A::kRetry},
      {C::kCancelled, "취소했습니다.", true, std::nullopt},
      {C::kProcessFailed, "도구 실행이 실패했습니다.", true, A::kRetry},
      {C::kClipboardEmpty, "AI 요청이 실패했습니다.", true, A::kPasteAgain},
      {C::kClipboardIsPrompt, "AI 요청이 실패했습니다.", true, A::kPasteAgain},
      {C::kMarkerNotFound, "AI 요청이 실패했습니다.", true, A::kPasteAgain},
      {C::kNonceMismatch, "AI 요청이 실패했습니다.", true, A::kPasteAgain},
      {C::kParseFailed, "AI 응답을 해석하지 못했습니다.", true, A::kRetry},
      {C::kInsufficientEvidence, "AI 요청이 실패했습니다.", false, std::nullopt},
      {C::kUnknown, "AI 요청이 실패했습니다.", true, A::kRetry},
  };
  // A code added to EnumNames without a row here stops the build. The assertion compares counts
  // alone, so a doubled row could hide a left-out code.
  static_assert(std::size(kCases) == json::EnumNames<AiErrorCode>::kNames.size());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    // The whole AiError is compared, so the detail "d" must come through unchanged beside the
    // values chosen by the code.
    EXPECT_EQ(ai_error_for_code(c.code, {}, "도구", "d"),
              (AiError{c.code, c.message, "d", c.retryable, c.action}));
  }
  // A help entry's message is used as written; its placeholder is not filled.
  const HelpMap help{{C::kNetwork, HelpEntry{"{} 연결 도움말", {"단계"}, "https://x", std::nullopt}}};
  // Help replaces the sentence but not the rest: the retry flag and kRetry are those of the
  // kNetwork row above, and an absent detail stays absent.
  EXPECT_EQ(ai_error_for_code(C::kNetwork, help, "도구", std::nullopt),
            (AiError{C::kNetwork, "{} 연결 도움말", std::nullopt, true, A::kRetry}));
}

TEST(CliFailureTest, StreamingRunReport) {
  // (?i) ignores case, so "Not logged in" on stderr gives kNotLoggedIn even though that run ended
  // with exit code 0.
  const std::vector<ErrorPattern> patterns{{"(?i)not logged in", C::kNotLoggedIn}};
  const HelpMap help;
  const CliFailureSource source{"도구", help, patterns};
  // extra is error text passed beside stderr, and exit_code may be empty. Both take part in the
  // choice: code 0 with no extra and no match is a parse failure, but code 0 with the extra "bad
  // thing" is a failed process.
  struct Case {
    const char* name;
    std::string stderr_text;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> extra;
    AiError expected;
  } const kCases[] = {
      {"clean exit, nothing matched", "  warn  ", 0, std::nullopt,
       {C::kParseFailed, "도구의 응답을 해석하지 못했습니다.", "warn", true, A::kRetry}},
      {"clean exit with an error text", "", 0, "bad thing",
       {C::kProcessFailed, "도구 실행이 실패했습니다(종료 코드 0).", "bad thing", true, A::kRetry}},
      {"matched on stderr", "Not logged in", 0, std::nullopt,
       {C::kNotLoggedIn, "도구에 로그인되어 있지 않습니다.", "Not logged in", false, A::kLogin}},
      {"negative code", "x", -2, std::nullopt,
       {C::kProcessFailed, "도구 실행이 실패했습니다(종료 코드 -2).", "x", true, A::kRetry}},
      {"model text in extra", "", std::nullopt, "issue with the selected model",
       {C::kProcessFailed, "이 계정에서는 이 모델을 쓸 수 없어요.", "issue with the selected model",
        true, A::kRetry}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The detail is trimmed, so "  warn  " comes back as "warn". With an empty stderr the extra
    // text becomes the detail.
    EXPECT_EQ(report_cli_failure(source, c.stderr_text, c.exit_code, c.extra), c.expected);
  }
}

// Codex 0.177.3 when the run's own tool server does not answer (recorded): the text names a
// request to a loopback address, which the network pattern would take for a network failure.
TEST(CliFailureTest, AToolServerThatIsDownIsNoNetworkFailure) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/ai/streams/codex_tool_server_down.txt",
                   std::ios::binary);
  const std::string stderr_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stops the test if the recording lacks the loopback request, because the checks below would
  // then no longer exercise the clash with the network pattern.
  ASSERT_NE(stderr_text.find("error sending request for url (http://127.0.0.1:"), std::string::npos);
  // "error sending request" is one of the alternatives, so the recording does match this pattern.
  // The report has to recognise the tool server before it accepts kNetwork.
  const std::vector<ErrorPattern> patterns{
      {"(?i)stream disconnected|error sending request|dns error|connection (refused|reset)|network",
       C::kNetwork}};
  const HelpMap help;
  const CliFailureSource source{"Codex", help, patterns};
  const AiError expected{C::kProcessFailed, std::string(kToolServerFailure),
                         clip_cli_text(stderr_text, 400), true, A::kRetry};
  EXPECT_EQ(report_cli_failure(source, stderr_text, 1, std::nullopt), expected);
  EXPECT_EQ(report_cli_failure(source, "", 1, stderr_text).message, kToolServerFailure)
      << "the stream's last error as the extra text";
  // The same words with an address outside the machine remain a network failure, so the exception
  // must not cover each "error sending request".
  EXPECT_EQ(report_cli_failure(source, "error sending request for url (https://api.x)", 1,
                               std::nullopt)
                .code,
            C::kNetwork);
}

}  // namespace
}  // namespace mireudam::ai
