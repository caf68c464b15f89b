/*
 * Turns the argument list into options, a print request or a list of unknown names, and turns
 * options back into arguments for a restart. Three separate passes read the same list, and each
 * must skip the value after "--after" in the same way, or one pass would act on a word that
 * another takes as a value. Bad input is dropped and does not stop a pass.
 */
#include "base/launch_options.h"

#include <chrono>
#include <string_view>

#include "platform/process_wait.h"
#include "text/utf8.h"

namespace mireudam::base {
namespace {

// One leading plus is allowed: "+12" gives 12, while "+", "" and "-5" give none.
std::optional<std::uint32_t> read_process_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow: it is at most 4294967295
    // before the next step. "4294967296" is refused at its last digit.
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
      // Cleared before the value is read, so a later "--after" without a usable value also cancels
      // an earlier one: "--after 5 --after x" leaves none.
      options.after.reset();
      if (i + 1 < arguments.size()) {
        // The index moves past the value whatever it is, so "--after --trial" neither sets a
        // process id nor turns on trial mode.
        const std::string& value = arguments[++i];
        if (text::is_valid_utf8(value)) options.after = read_process_id(value);
      }
    }
  }
  return options;
}

LaunchRequest launch_request(std::span<const std::string> arguments) {
  LaunchRequest request = LaunchRequest::kRun;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--after") {
      ++i;
    } else if (arguments[i] == "--help") {
      // Help returns at once, while version is only remembered and the scan goes on; "--version
      // --help" therefore gives help.
      return LaunchRequest::kHelp;
    } else if (arguments[i] == "--version") {
      request = LaunchRequest::kVersion;
    }
  }
  return request;
}

std::string launch_help_text() {
  return "사용법: mireudam [옵션]\n"
         "  --trial          체험 모드로 엽니다. 실제 자료와 따로 둔 체험용 자료를 씁니다.\n"
         "  --trial-reset    체험용 자료를 처음 상태로 되돌린 뒤 체험 모드로 엽니다.\n"
         "  --after <pid>    번호가 <pid>인 미르담 프로세스가 끝나기를 기다린 뒤 시작합니다.\n"
         "  --help           이 안내를 보여 주고 끝냅니다.\n"
         "  --version        미르담의 버전을 보여 주고 끝냅니다.\n";
}

std::vector<std::string> unknown_options(std::span<const std::string> arguments) {
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--after") {
      // Skips the value, so "--after -5" does not list "-5" as unknown.
      ++i;
    } else if (argument.starts_with("-") && argument != "--trial" && argument != "--trial-reset" &&
               argument != "--help" && argument != "--version" && text::is_valid_utf8(argument)) {
      unknown.push_back(argument);
    }
  }
  return unknown;
}

std::vector<std::string> restart_arguments(const LaunchOptions& options) {
  std::vector<std::string> arguments;
  // The reset flag alone is enough, since parsing it sets trial mode as well.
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

}  // namespace mireudam::base
