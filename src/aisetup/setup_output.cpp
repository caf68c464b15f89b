/*
 * Finds the meaningful parts of what setup programs print: failure causes, login addresses, device
 * codes and prompts. append_setup_output strips terminal escapes from each chunk and keeps a log
 * of bounded size. The classify and find functions then search a text through find_span, which
 * maps each SetupPattern to a compiled expression and, where needed, a whole-word test. They keep
 * no state of their own besides the expressions, which are compiled once and shared.
 */
#include "aisetup/internal/setup_output.h"

#include <re2/re2.h>

#include <initializer_list>

#include "providers/cli_text.h"
#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

// A run of an address: anything but white space, quotes and angle brackets. The engine's \s is
// ASCII only, so the Unicode white-space characters are written out.
constexpr std::string_view kRun =
    R"([^\t-\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}"'<>]*)";

// "https://", then runs with the given parts between them.
std::string address_pattern(std::initializer_list<std::string_view> parts) {
  std::string pattern = "https://";
  pattern += kRun;
  for (std::string_view part : parts) {
    pattern += part;
    pattern += kRun;
  }
  return pattern;
}

struct Patterns {
  // Covers two forms: ESC [ with parameters up to a final byte, such as the colour code ESC [31m,
  // and ESC ] strings ended by BEL or by ESC and a backslash.
  re2::RE2 ansi_escape{R"(\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07]*(\x07|\x1b\\))"};
  // The SSL and TLS words are whole words, tested apart in `ssl_tls`.
  re2::RE2 network_blocked{
      R"((?i)could not be resolved|remote name|unable to connect|unable to resolve|underlying connection|connection was closed|timed out|time-out|operation has timed|trust relationship|certificate|proxy|\(40[37]\)|40[37] forbidden|unreachable|not available in your region|ENOTFOUND|ECONNREFUSED|ECONNRESET|ETIMEDOUT|dns error|error sending request|원격 이름|연결할 수 없|기본 연결|프록시|시간이 초과|시간 초과|인증서)"};
  re2::RE2 ssl_tls{R"((?i)SSL|TLS)"};
  re2::RE2 script_blocked{
      R"((?i)language mode|blocked by group policy|running scripts is disabled|not digitally signed|AuthorizationManager|application control|device guard|is not recognized as (the name of )?a cmdlet|그룹 정책|언어 모드|스크립트를 실행할 수 없|디지털 서명|애플리케이션 제어)"};
  re2::RE2 plan_required{
      R"((?i)(requires?|needs?) (a )?(claude )?(pro|max|paid)[a-z ,/]*(plan|subscription)|subscription (is )?required|not (eligible|available) (for|on) (your|the free) (plan|account)|upgrade (your plan|to (claude )?(pro|max)))"};
  re2::RE2 paste_code_prompt{R"((?i)paste (the |your )?(authentication |auth )?code)"};
  re2::RE2 claude_login_url{address_pattern({R"((claude\.ai|claude\.com|anthropic\.com))"})};
  re2::RE2 device_auth_off{
      R"((?i)device[- ]?(code )?(auth|authorization|login)[a-z ]*(is )?(not enabled|disabled|turned off)|enable device code)"};
  re2::RE2 port_in_use{
      R"((?i)address already in use|failed to bind|os error 10048|port 1455 (is )?(in use|unavailable))"};
  re2::RE2 openai_device_url{address_pattern({R"(openai\.com)", "device"})};
  // Whole word: tested with word boundaries by code.
  re2::RE2 device_code{"[A-Z0-9]{4,5}-[A-Z0-9]{4,6}"};
  re2::RE2 no_terminal{
      R"((?i)raw mode is not supported|not a tty|stdin is not a terminal|requires an interactive terminal)"};
};

const Patterns& patterns() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together; const RE2 objects can then be matched from several threads.
  static const Patterns compiled;
  return compiled;
}

// Byte offsets into the searched text, with end one past the last byte.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Searches from the given offset but hands RE2 the whole text, so the resulting offsets count from
// the start of text and not from the offset. An offset past the end gives nothing.
std::optional<Span> search(const re2::RE2& regex, std::string_view text, std::size_t from) {
  re2::StringPiece found;
  if (from > text.size() ||
      !regex.Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                   re2::RE2::UNANCHORED, &found, 1)) {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(found.data() - text.data());
  return Span{start, start + found.size()};
}

// Decodes the whole character that ends at pos, since a lone byte of a multi-byte character says
// nothing about its class. The start of the text counts as a boundary.
bool word_char_before(std::string_view text, std::size_t pos) {
  return pos > 0 && text::is_word_char(text::char_before(text, pos).value);
}

bool word_char_at(std::string_view text, std::size_t pos) {
  return pos < text.size() && text::is_word_char(text::decode_utf8_at(text, pos).value);
}

// The first match that stands as a whole word. A match whose ends touch word characters is
// passed over and the search goes on one character after its start; a shorter match at the same
// start cannot help, since every character these patterns end in is a word character.
std::optional<Span> search_whole_word(const re2::RE2& regex, std::string_view text) {
  // With ssl_tls on "OPENSSL TLS", the first match is SSL at 4, but the N before it is a word
  // character. The search resumes at 5 and returns TLS as 8 to 11.
  std::size_t from = 0;
  while (auto span = search(regex, text, from)) {
    if (!word_char_before(text, span->start) && !word_char_at(text, span->end)) return span;
    // Stepping by a whole character keeps the next search from starting inside a UTF-8 sequence.
    from = span->start + text::char_length_at(text, span->start);
  }
  return std::nullopt;
}

std::optional<Span> find_span(SetupPattern pattern, std::string_view text) {
  const Patterns& p = patterns();
  switch (pattern) {
    case SetupPattern::kScriptBlocked: return search(p.script_blocked, text, 0);
    case SetupPattern::kNetworkBlocked: {
      // Two searches stand in for one expression, and the earlier match wins, with a tie going to
      // the plain one. In "TLS error: connection was closed" the word starts at 0 and the phrase
      // at 11, so "TLS" is returned.
      auto plain = search(p.network_blocked, text, 0);
      auto word = search_whole_word(p.ssl_tls, text);
      if (plain && (!word || plain->start <= word->start)) return plain;
      return word;
    }
    case SetupPattern::kPlanRequired: return search(p.plan_required, text, 0);
    case SetupPattern::kPasteCodePrompt: return search(p.paste_code_prompt, text, 0);
    case SetupPattern::kClaudeLoginUrl: return search(p.claude_login_url, text, 0);
    case SetupPattern::kDeviceAuthOff: return search(p.device_auth_off, text, 0);
    case SetupPattern::kPortInUse: return search(p.port_in_use, text, 0);
    case SetupPattern::kOpenaiDeviceUrl: return search(p.openai_device_url, text, 0);
    case SetupPattern::kDeviceCode: return search_whole_word(p.device_code, text);
    case SetupPattern::kNoTerminal: return search(p.no_terminal, text, 0);
  }
  return std::nullopt;
}

}  // namespace

// Returns a copy of the first match, so the result does not depend on the lifetime of text.
std::optional<std::string> find_setup_pattern(SetupPattern pattern, std::string_view text) {
  const auto span = find_span(pattern, text);
  if (!span) return std::nullopt;
  return std::string(text.substr(span->start, span->end - span->start));
}

std::string strip_ansi(std::string_view text) {
  std::string out(text);
  re2::RE2::GlobalReplace(&out, patterns().ansi_escape, "");
  return out;
}

void append_setup_output(SetupOutputLog& log, std::string_view chunk) {
  log.text += strip_ansi(chunk);
  // The limit counts bytes and is tested after the append, so even a single oversized chunk is cut
  // down to its newest part.
  if (log.text.size() <= kSetupLogLimit) return;
  // With a size 10 bytes over the limit, cut starts at 10. If bytes 10 and 11 are UTF-8
  // continuation bytes (10xxxxxx), it moves to 12 and the log ends up 2 bytes under the limit,
  // without a broken first character.
  std::size_t cut = log.text.size() - kSetupLogLimit;
  // Forward to the start of the next whole character.
  while (cut < log.text.size() && (static_cast<unsigned char>(log.text[cut]) & 0xC0) == 0x80) {
    ++cut;
  }
  log.text.erase(0, cut);
}

// The order decides when both kinds match: output that mentions a group policy block and a proxy
// is reported as kScriptBlocked. No value means that neither pattern was found.
std::optional<SetupFailure> classify_install_output(std::string_view output) {
  if (setup_pattern_matches(SetupPattern::kScriptBlocked, output)) {
    return SetupFailure::kScriptBlocked;
  }
  if (setup_pattern_matches(SetupPattern::kNetworkBlocked, output)) {
    return SetupFailure::kNetworkBlocked;
  }
  return std::nullopt;
}

std::optional<PastePrompt> find_paste_prompt(std::string_view text) {
  if (!setup_pattern_matches(SetupPattern::kPasteCodePrompt, text)) return std::nullopt;
  // The prompt alone is enough; the address inside stays empty when the text holds no login
  // address.
  return PastePrompt{find_setup_pattern(SetupPattern::kClaudeLoginUrl, text)};
}

// Needs both the address and the code; a text with only one of them gives nothing, so no
// half-filled login is returned.
std::optional<DeviceLogin> find_device_login(std::string_view text) {
  auto url = find_setup_pattern(SetupPattern::kOpenaiDeviceUrl, text);
  if (!url) return std::nullopt;
  auto code = find_setup_pattern(SetupPattern::kDeviceCode, text);
  if (!code) return std::nullopt;
  return DeviceLogin{std::move(*url), std::move(*code)};
}

std::optional<std::string> output_detail(std::string_view output) {
  std::string detail = clip_cli_text(output, 400);
  // Text that clips to nothing gives no detail instead of an empty string.
  if (detail.empty()) return std::nullopt;
  return detail;
}

}  // namespace mireudam::ai::setup
