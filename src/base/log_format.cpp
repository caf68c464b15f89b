/*
 * Builds the text part of a log line from the message and its typed fields. The message is
 * repaired to valid UTF-8 and copied byte by byte with line breaks escaped, then each field is
 * appended according to the type held in its Value.
 */
#include "base/log_format.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "json/quoted_text.h"
#include "text/utf8.h"

namespace mireudam::log {

std::string_view level_label(Level level) {
  switch (level) {
    case Level::kError:
      return "ERROR";
    case Level::kWarn:
      return " WARN";
    case Level::kInfo:
      return " INFO";
    case Level::kDebug:
      return "DEBUG";
    case Level::kTrace:
      return "TRACE";
  }
  // Reached only by a value outside the enumerators; such an event gets the label of the gravest
  // level.
  return "ERROR";
}

std::string quote_text(std::string_view text) {
  return json::quoted_text(text::to_utf8_lossy(text));
}

std::string format_event_text(std::string_view message, Fields fields) {
  std::string out;
  // Comparing single bytes is enough, since in UTF-8 no byte of a multi-byte character equals a
  // line feed or carriage return.
  for (const char c : text::to_utf8_lossy(message)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  for (const Field& field : fields) {
    out.push_back(' ');
    out.append(field.name);
    out.push_back('=');
    std::visit(
        [&out](const auto& value) {
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, std::string_view> || std::is_same_v<V, std::string>) {
            out += quote_text(value);
          } else if constexpr (std::is_same_v<V, bool>) {
            out += value ? "true" : "false";
          } else {
            out += fmt::format("{}", value);
          }
        },
        field.value.storage());
  }
  return out;
}

}  // namespace mireudam::log
