/*
 * Each text form is one dump() call with fixed arguments; only the string append goes through
 * CompactWriter.
 */
#include "json/json_write.h"

#include <nlohmann/json.hpp>

#include "json/compact_writer.h"

namespace mireudam::json {

void append_compact_string(std::string& out, std::string_view text) {
  CompactWriter(out).string(text);
}

std::string to_file_text(const nlohmann::ordered_json& value) {
  // The replace handler keeps dump() from throwing on invalid UTF-8, as its default strict handler
  // would.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mireudam::json
