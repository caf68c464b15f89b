// The text of one log line, apart from its time: the level label and the event text (message and
// fields). The whole line reads
//   2025-03-02T01:02:03.456789Z  INFO mireudam: 미르담 시작 version="0.8.8" trial=false
// the UTC time with six fraction digits, the level right-aligned in five characters, the target,
// ": ", the message and each field as " name=value": texts in double quotes with backslash
// escapes, numbers and truth values bare. Line breaks inside the message are written as \r and \n,
// so one event always stays one line. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/log.h"

namespace mireudam::log {

// "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view level_label(Level level);

// The message followed by the fields; invalid UTF-8 is replaced by U+FFFD.
std::string format_event_text(std::string_view message, Fields fields);

// A text field's value as written: invalid UTF-8 replaced, then json::quoted_text.
std::string quote_text(std::string_view text);

}  // namespace mireudam::log
