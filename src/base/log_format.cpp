#include "base/log_format.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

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
  return "ERROR";
}

std::string quote_text(std::string_view text) {
  const std::string valid = text::to_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out.push_back('"');
  for (const char c : valid) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string format_event_text(std::string_view message, Fields fields) {
  std::string out;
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
