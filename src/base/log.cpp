/*
 * Sends log events to one process-wide output, a filter and a sink held together behind an atomic
 * shared pointer. A write loads that pointer, asks the filter, formats the text and passes the
 * event to the sink; with no output installed it does nothing. Levels are mapped to the library's
 * on the way in and back again when the line formatter prints them.
 */
#include "base/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <string>

#include "base/log_backend.h"
#include "base/log_format.h"

namespace mireudam::log {
namespace {

// A function-local static is built on first use, so logging works even from the initialisation of
// other static objects.
std::atomic<std::shared_ptr<const Output>>& installed() {
  static std::atomic<std::shared_ptr<const Output>> output;
  return output;
}

spdlog::level::level_enum library_level(Level level) {
  switch (level) {
    case Level::kError:
      return spdlog::level::err;
    case Level::kWarn:
      return spdlog::level::warn;
    case Level::kInfo:
      return spdlog::level::info;
    case Level::kDebug:
      return spdlog::level::debug;
    case Level::kTrace:
      return spdlog::level::trace;
  }
  // Reached only by a value outside the enumeration, which is treated as an error.
  return spdlog::level::err;
}

Level our_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::kTrace;
    case spdlog::level::debug:
      return Level::kDebug;
    case spdlog::level::info:
      return Level::kInfo;
    case spdlog::level::warn:
      return Level::kWarn;
    // Also takes in the library levels with no counterpart here, such as critical.
    default:
      return Level::kError;
  }
}

// The level column: upper case, right-aligned in five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view label = level_label(our_level(msg.level));
    dest.append(label.data(), label.data() + label.size());
  }
  // The library copies formatters through this; the flag has no state, so a new object is a full
  // copy.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc,
                                                               std::string("\n"));
  // The flag must be added before the pattern is set, because setting it compiles the pattern and
  // looks up `%*` then. The literal Z is right only with the UTC time type chosen above.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
  return formatter;
}

bool install_output(std::shared_ptr<const Output> output) {
  std::shared_ptr<const Output> none;
  // Succeeds only while nothing is installed: a second call returns false and leaves the first
  // output in place.
  return installed().compare_exchange_strong(none, std::move(output));
}

std::shared_ptr<const Output> exchange_output(std::shared_ptr<const Output> output) {
  // Replaces without a condition and hands back the former output, so a caller can restore it;
  // passing null turns logging off.
  return installed().exchange(std::move(output));
}

bool enabled(Level level, std::string_view target) {
  const std::shared_ptr<const Output> output = installed().load();
  return output != nullptr && output->filter.allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  // This local copy keeps the output alive until the write ends, even if another thread exchanges
  // it meanwhile.
  const std::shared_ptr<const Output> output = installed().load();
  // Asked before formatting, so a filtered event does not cost building its text.
  if (output == nullptr || !output->filter.allows(level, target)) return;
  const std::string text = format_event_text(message, fields);
  // The event holds views and not copies, so `text` and `target` must last until the sink returns.
  const spdlog::details::log_msg event(spdlog::string_view_t(target.data(), target.size()),
                                       library_level(level),
                                       spdlog::string_view_t(text.data(), text.size()));
  try {
    output->sink->log(event);
  } catch (...) {
    // A line that cannot be written is lost; the program goes on.
  }
}

}  // namespace mireudam::log
