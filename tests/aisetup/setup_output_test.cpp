/*
 * Checks how the text printed by the setup programs is cleaned, kept and understood. Chunks go
 * through strip_ansi into a bounded log, and single patterns or the classifiers built on them then
 * look for failures, sign-in addresses, codes and prompts in such text. The cases centre on edges:
 * where a word or address ends, what a cut does to a multi-byte character, and which finding wins
 * when several are present.
 */
#include "aisetup/internal/setup_output.h"

#include <gtest/gtest.h>

#include <string>

#include "providers/cli_text.h"

namespace mireudam::ai::setup {
namespace {

TEST(SetupOutput, PatternTable) {
  struct Case {
    SetupPattern pattern;
    const char* text;
    bool matches;
  };
  // Word edges decide many cases: "tls" counts as a separate word, but not with a letter, an
  // underscore or Hangul joined to it. Device codes are upper case; the cases accept 4 or 5
  // characters before the hyphen and 4 to 6 after it, and refuse 3 or 6 before it and 7 after it.
  const Case kCases[] = {
      {SetupPattern::kNetworkBlocked, "TLSv1", false},
      {SetupPattern::kNetworkBlocked, "error: tls handshake eof", true},
      {SetupPattern::kNetworkBlocked, "SSL handshake failed", true},
      {SetupPattern::kNetworkBlocked, "SSL_ERROR_SYSCALL", false},
      {SetupPattern::kNetworkBlocked, "TLS한국", false},  // a Hangul letter continues the word
      {SetupPattern::kNetworkBlocked, "getaddrinfo ENOTFOUND downloads.example", true},
      {SetupPattern::kNetworkBlocked, "407 프록시 인증 필요", true},
      {SetupPattern::kScriptBlocked, "running scripts is disabled on this system", true},
      {SetupPattern::kDeviceCode, "Enter ABCD-EFGH", true},
      {SetupPattern::kDeviceCode, "code: ABCDE-EFGHIJ.", true},
      {SetupPattern::kDeviceCode, "abcd-efgh", false},
      {SetupPattern::kDeviceCode, "ABC-DEFG", false},
      {SetupPattern::kDeviceCode, "코드ABCD-EFGH", false},
      {SetupPattern::kDeviceCode, "ABCDEF-GHIJ", false},
      {SetupPattern::kDeviceCode, "ABCD-EFGHIJK", false},
      {SetupPattern::kPlanRequired, "Claude Code requires a Claude Pro or Max plan", true},
      {SetupPattern::kPasteCodePrompt, "Paste the authentication code here:", true},
      {SetupPattern::kPortInUse, "Error: address already in use", true},
      {SetupPattern::kNoTerminal, "Raw mode is not supported on the current process.stdin", true},
      {SetupPattern::kDeviceAuthOff, "device code login is not enabled for this workspace", true},
      {SetupPattern::kClaudeLoginUrl, "visit https://claude.ai/oauth/authorize?x=1 now", true},
      {SetupPattern::kClaudeLoginUrl, "visit https://example.org/claude now", false},
      {SetupPattern::kOpenaiDeviceUrl, "open https://auth.openai.com/codex/device", true},
      {SetupPattern::kOpenaiDeviceUrl, "open https://auth.openai.com/codex/login", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(setup_pattern_matches(c.pattern, c.text), c.matches);
  }
}

TEST(SetupOutput, AddressesStopAtUnicodeWhiteSpaceAndQuotes) {
  // U+3000 is a wide space of three bytes, so an ASCII-only test for white space would run on into
  // the Korean word.
  EXPECT_EQ(find_setup_pattern(SetupPattern::kClaudeLoginUrl,
                               "열기: https://claude.ai/oauth?c=1\u3000다음"),
            "https://claude.ai/oauth?c=1");
  EXPECT_EQ(find_setup_pattern(SetupPattern::kClaudeLoginUrl, "\"https://claude.com/x\" 또는"),
            "https://claude.com/x");
}

TEST(SetupOutput, StripAnsiRemovesColourAndTitleSequences) {
  // A title sequence may end with the BEL byte or with ESC and a backslash. Both ends are tried,
  // and the "!" right after the second must survive.
  EXPECT_EQ(strip_ansi("\x1b[1;32m완료\x1b[0m \x1b]0;title\x07끝 \x1b]2;t\x1b\\!"), "완료 끝 !");
  EXPECT_EQ(strip_ansi("\x1b[?25l보임"), "보임");
}

TEST(SetupOutput, LogKeepsTheLast65536BytesFromAWholeCharacter) {
  SetupOutputLog log;
  // One byte below the limit, so "b" fills the log exactly and nothing is dropped. The "c" then
  // pushes one "a" out at the front.
  append_setup_output(log, std::string(kSetupLogLimit - 1, 'a'));
  append_setup_output(log, "b");
  EXPECT_EQ(log.text.size(), kSetupLogLimit);
  append_setup_output(log, "c");
  EXPECT_EQ(log.text.size(), kSetupLogLimit);
  EXPECT_EQ(log.text.substr(log.text.size() - 2), "bc");

  // The cut would fall after the first byte of "가" (three bytes): the log starts after it.
  SetupOutputLog hangul;
  // 3 + (limit - 3) bytes fill the log exactly. The "x" makes it one byte too long, and dropping
  // one byte would leave two stray bytes of "가", so all three go and the log ends up at limit - 2
  // bytes.
  append_setup_output(hangul, "가" + std::string(kSetupLogLimit - 3, 'a'));
  append_setup_output(hangul, "x");
  EXPECT_EQ(hangul.text, std::string(kSetupLogLimit - 3, 'a') + "x");
}

TEST(SetupOutput, EachChunkIsCleanedOnItsOwn) {
  SetupOutputLog log;
  // The sequence is cut in two. Neither half is a whole sequence, so both stay, and the joined log
  // holds the colour code in full; text read from the log may therefore still contain one.
  append_setup_output(log, "앞\x1b[3");
  append_setup_output(log, "1m뒤");
  EXPECT_EQ(log.text, "앞\x1b[31m뒤");
}

TEST(SetupOutput, Classifiers) {
  // A text that speaks of a proxy and of disabled scripts is reported as the blocked script.
  EXPECT_EQ(classify_install_output("proxy refused; running scripts is disabled"),
            SetupFailure::kScriptBlocked);
  EXPECT_EQ(classify_install_output("curl: (6) could not be resolved"),
            SetupFailure::kNetworkBlocked);
  EXPECT_EQ(classify_install_output("disk full"), std::nullopt);

  // The prompt is what counts and the address is an extra: a prompt alone is a result without an
  // address, an address alone is no result.
  const auto without_address = find_paste_prompt("Paste code here if prompted >");
  ASSERT_TRUE(without_address);
  EXPECT_EQ(without_address->url, std::nullopt);
  EXPECT_EQ(find_paste_prompt("Browser opened at https://claude.ai/oauth"), std::nullopt);
  // The first address that belongs to the Claude sign-in is taken: example.org is passed over and
  // the later claude.ai one is ignored.
  const auto with_address = find_paste_prompt(
      "https://example.org then https://console.anthropic.com/oauth?a=1 https://claude.ai/b\n"
      "Paste your code:");
  ASSERT_TRUE(with_address);
  EXPECT_EQ(with_address->url, "https://console.anthropic.com/oauth?a=1");

  // Code and address are both required, in either order. The first code wins, so "AB12-CD34"
  // further down is not used.
  const auto login = find_device_login(
      "Code: WXYZ-12345\nThen open https://auth.openai.com/codex/device\nAB12-CD34");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->code, "WXYZ-12345");
  EXPECT_EQ(login->url, "https://auth.openai.com/codex/device");
  EXPECT_EQ(find_device_login("Code: WXYZ-1234"), std::nullopt);
  EXPECT_EQ(find_device_login("open https://auth.openai.com/codex/device"), std::nullopt);
}

TEST(SetupOutput, DetailIsTheTrimmedLast400Characters) {
  EXPECT_EQ(output_detail(" \n\t\u3000 "), std::nullopt);
  std::string long_text;
  // 600 letters "가" and then 400 "b". The line end added below is trimmed before counting;
  // otherwise it would use up one of the 400 places.
  for (int i = 0; i < 1000; ++i) long_text += (i < 600 ? "가" : "b");
  EXPECT_EQ(output_detail(long_text + "\n"), std::string(400, 'b'));
  // Trimming comes first, then the last two characters are kept. The limit counts characters and
  // not bytes, since "나다" takes six bytes.
  EXPECT_EQ(clip_cli_text("  가나다  ", 2), "나다");
  EXPECT_EQ(clip_cli_text("가나", 5), "가나");
}

}  // namespace
}  // namespace mireudam::ai::setup
