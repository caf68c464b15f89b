// Writing JSON: the pretty file form (record files, settings.json), the compact form (command
// results, events) and the value form. Any code may call these; they are pure functions, never
// throw, and may run on any thread.
//
// The file and compact forms use nlohmann::ordered_json, so keys come out in the order they were
// added (metadata first, then the record's own keys); the value form uses nlohmann::json, whose
// objects are sorted by key. Never mix them by accident: converting an ordered object into a json
// value sorts its keys. Output is raw UTF-8 (only `"`, `\` and control characters escaped),
// invalid UTF-8 replaced by U+FFFD, no byte-order mark, LF line ends, no final line break.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace mireudam::json {

// Two-space indent, `"key": value`, empty containers inline, one array element per line.
std::string to_file_text(const nlohmann::ordered_json& value);
// No white space at all.
std::string to_compact_text(const nlohmann::ordered_json& value);
std::string to_compact_text(const nlohmann::json& value);
// Appends `text` as a JSON string in the compact form, exactly as to_compact_text writes a
// string value: for writers that build a long answer's text straight from records.
void append_compact_string(std::string& out, std::string_view text);

}  // namespace mireudam::json
