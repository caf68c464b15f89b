/*
 * Builds the child's proxy exception list and encodes text for its command line. The list builder
 * takes a lookup function, so the same code works on the process environment or on supplied
 * variables, and local_no_proxy_environment calls it once to give both names the same value.
 */
#include "chat/agent/child_settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>

#include "text/utf8.h"

namespace mireudam::chat {
namespace {

// Tests presence, not content: a NO_PROXY that is set but empty still wins over no_proxy.
std::string proxy_exceptions_source(const platform::VariableLookup& variable) {
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    auto value = variable(name);
    if (value && text::is_valid_utf8(*value)) return std::move(*value);
  }
  return {};
}

}  // namespace

std::string add_local_no_proxy(const platform::VariableLookup& variable) {
  const std::string source = proxy_exceptions_source(variable);
  std::vector<std::string> entries;
  std::string_view rest = source;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = text::trim_white_space(rest.substr(0, comma));
    if (!entry.empty()) entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const char* local : {"127.0.0.1", "localhost"}) {
    if (std::find(entries.begin(), entries.end(), local) == entries.end()) {
      entries.emplace_back(local);
    }
  }
  return fmt::format("{}", fmt::join(entries, ","));
}

std::string add_local_no_proxy() {
  return add_local_no_proxy([](const char* name) { return platform::environment_variable(name); });
}

std::vector<std::pair<std::string, std::string>> local_no_proxy_environment() {
  const std::string value = add_local_no_proxy();
  return {{"NO_PROXY", value}, {"no_proxy", value}};
}

std::string quote_json_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    pos += c.length;
    switch (c.value) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F)) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c.value));
    } else {
      text::append_utf8(out, c.value);
    }
  }
  out += '"';
  return out;
}

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    pos += c.length;
    // An "a" followed by U+1F600 gives 1 + 2 = 3 units, although it takes five bytes.
    units += c.value > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace mireudam::chat
