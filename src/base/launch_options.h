// The command line of the program: "--trial", "--trial-reset" (trial mode with its data reset)
// and "--after <pid>" (wait for an earlier process of the program to end first), besides "--help"
// and "--version", which print and end before anything starts. Arguments are
// compared whole and case-sensitively; everything else, malformed values included, is ignored
// (an unknown option after one line naming it). restart_arguments is the inverse, used by the
// trial-mode restart. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mireudam::base {

struct LaunchOptions {
  std::optional<std::uint32_t> after;  // an earlier process that must end first
  bool trial = false;                  // run on the trial data root
  bool trial_reset = false;            // reset the trial data first; implies trial

  bool operator==(const LaunchOptions&) const = default;
};

// Reads the arguments that follow the program path. Never fails. "--after" takes the next
// argument as its value even when it looks like an option; a value that is not an optional "+"
// and decimal digits up to 4294967295 clears `after`; the last "--after" decides.
LaunchOptions parse_launch_options(std::span<const std::string> arguments);

// What the command line asks instead of a start: "--help" (wins) or "--version" anywhere among
// the arguments, compared as the options are.
enum class LaunchRequest { kRun, kHelp, kVersion };
LaunchRequest launch_request(std::span<const std::string> arguments);

// The text "--help" prints: a usage line, then one line for each option.
std::string launch_help_text();

// The arguments that begin with "-" and name no option (the value of "--after" is not one), in
// order; those not valid UTF-8 are left out. They are ignored as before, after a line each.
std::vector<std::string> unknown_options(std::span<const std::string> arguments);

// The arguments that make a new process parse `options` again: "--trial-reset" or "--trial"
// (never both), then "--after" and the decimal id.
std::vector<std::string> restart_arguments(const LaunchOptions& options);

// Waits until the process `pid` has ended, 20,000 ms at most. Returns at once when there is no
// such process or it cannot be watched. Blocks the calling thread.
void wait_for_process(std::uint32_t pid);

}  // namespace mireudam::base
