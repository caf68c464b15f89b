// Where the events of base/log.h go: one process-wide output, a sink of the logging library that
// writes finished lines, together with the filter in front of it. init_logging and the test
// capture install outputs; no other code should. Thread-safe: outputs are swapped atomically and
// an event already on its way finishes on the output it started with.
#pragma once

#include <spdlog/fwd.h>

#include <memory>
#include <utility>

#include "base/log_filter.h"

namespace mireudam::log {

struct Output {
  Filter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;  // formatted with make_line_formatter()
};

// The formatter of the line layout (time, level, target, event text, line feed).
std::unique_ptr<spdlog::formatter> make_line_formatter();

// Installs `output` as the process-wide log when none is installed yet; otherwise keeps the one
// installed and returns false.
bool install_output(std::shared_ptr<const Output> output);

// Puts `output` (or nothing) in place of whatever is installed and returns that; for tests,
// which restore the previous output when done.
std::shared_ptr<const Output> exchange_output(std::shared_ptr<const Output> output);

}  // namespace mireudam::log
