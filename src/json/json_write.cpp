#include "json/json_write.h"

#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace mireudam::json {
namespace {

// Whether `text` can go out as it is between quotes: well-formed UTF-8 (no overlong form, no
// surrogate, nothing past U+10FFFF) holding no quote, backslash or control character.
bool plain_string(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!c.valid || c.value < 0x20 || c.value == U'"' || c.value == U'\\') return false;
    pos += c.length;
  }
  return true;
}

}  // namespace

void append_compact_string(std::string& out, std::string_view text) {
  if (plain_string(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  out += to_compact_text(nlohmann::ordered_json(std::string(text)));
}

std::string to_file_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mireudam::json
