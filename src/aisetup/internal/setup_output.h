// What the setup programs (installers and the tools' login commands) print, turned into
// decisions: blocked scripts, a blocked network, a plan that does not allow the tool, a code to
// paste, a device code, a busy callback port, a tool that needs a terminal. The patterns are
// compiled once per process and shared; the log of one program is bounded at 65,536 bytes.
// Nothing here starts programs or sends events.
// Thread rule: the free functions may run concurrently; a SetupOutputLog belongs to one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "aisetup/internal/setup_failure.h"

namespace mireudam::ai::setup {

inline constexpr std::size_t kSetupLogLimit = 65536;

// The patterns a setup flow tests, each by name. Whole-word parts (the SSL and TLS words of
// kNetworkBlocked, both ends of kDeviceCode) treat Unicode letters, digits, marks and connector
// punctuation as word characters.
enum class SetupPattern {
  kScriptBlocked,
  kNetworkBlocked,
  kPlanRequired,
  kPasteCodePrompt,
  kClaudeLoginUrl,
  kDeviceAuthOff,
  kPortInUse,
  kOpenaiDeviceUrl,
  kDeviceCode,
  kNoTerminal,
};

// The first (leftmost) match of `pattern` in `text`, or nothing.
std::optional<std::string> find_setup_pattern(SetupPattern pattern, std::string_view text);
inline bool setup_pattern_matches(SetupPattern pattern, std::string_view text) {
  return find_setup_pattern(pattern, text).has_value();
}

// `text` without terminal control sequences (CSI sequences and operating-system commands).
std::string strip_ansi(std::string_view text);

// The recent output of one program: each chunk cleaned on its own and appended; when the text
// passes kSetupLogLimit bytes the oldest bytes go, the cut moved forward to a character start.
struct SetupOutputLog {
  std::string text;
};
void append_setup_output(SetupOutputLog& log, std::string_view chunk);

// kScriptBlocked when the output shows blocked scripts, else kNetworkBlocked when it shows a
// blocked network, else nothing (the caller then reports kInstallFailed).
std::optional<SetupFailure> classify_install_output(std::string_view output);

// A request to paste an authentication code, with the first Claude sign-in address of the same
// text when there is one.
struct PastePrompt {
  std::optional<std::string> url;
};
std::optional<PastePrompt> find_paste_prompt(std::string_view text);

// The first OpenAI device address and the first device code of the whole text, in either order;
// nothing unless both are there.
struct DeviceLogin {
  std::string url;
  std::string code;
};
std::optional<DeviceLogin> find_device_login(std::string_view text);

// The detail a failed setup reports: the trimmed output's last 400 characters, or nothing when
// only white space is left.
std::optional<std::string> output_detail(std::string_view output);

}  // namespace mireudam::ai::setup
