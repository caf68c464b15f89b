/*
 * Reads the program's start arguments and writes them back for a restart, so that parsing the
 * result of restart_arguments gives the same options again. Unknown arguments and ones that are
 * not valid UTF-8 are skipped without an error.
 */
#include "app/launch_options.h"

#include <chrono>
#include <string_view>

#include "platform/process_wait.h"
#include "text/utf8.h"

namespace mireudam::app {
namespace {

std::optional<std::uint32_t> read_process_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. For
    // 4294967296 the value is 429496729 after nine digits; the last one takes it one past the
    // limit and the result is none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

LaunchOptions parse_launch_options(std::span<const std::string> arguments) {
  LaunchOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!text::is_valid_utf8(argument)) continue;
    if (argument == "--trial-reset") {
      options.trial_reset = true;
      options.trial = true;
    } else if (argument == "--trial") {
      options.trial = true;
    } else if (argument == "--after") {
      // The last --after wins even when its value is bad: "--after 12 --after x" leaves none. The
      // next argument is always consumed as the value, so "--after --trial" does not turn the
      // trial on.
      options.after.reset();
      if (i + 1 < arguments.size()) {
        const std::string& value = arguments[++i];
        if (text::is_valid_utf8(value)) options.after = read_process_id(value);
      }
    }
  }
  return options;
}

std::vector<std::string> restart_arguments(const LaunchOptions& options) {
  std::vector<std::string> arguments;
  // One flag is enough, because parsing --trial-reset also sets trial.
  if (options.trial_reset) {
    arguments.emplace_back("--trial-reset");
  } else if (options.trial) {
    arguments.emplace_back("--trial");
  }
  if (options.after) {
    arguments.emplace_back("--after");
    arguments.push_back(std::to_string(*options.after));
  }
  return arguments;
}

void wait_for_process(std::uint32_t pid) {
  platform::wait_for_process_exit(pid, std::chrono::milliseconds(20000));
}

}  // namespace mireudam::app
