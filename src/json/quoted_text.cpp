/*
 * Escapes a text byte by byte into a quoted string, so multi-byte UTF-8 passes through untouched.
 */
#include "json/quoted_text.h"

namespace mireudam::json {

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Unsigned matters: as signed char, bytes from 0x80 up would be negative and fall into the c <
  // 0x20 branch.
  for (const unsigned char c : text) {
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
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr const char* kHex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace mireudam::json
