/*
 * Reads attributes with a hand-written scanner and edits them with RE2 patterns. The scanner walks
 * the attribute text pair by pair and gives up at the first value it cannot delimit. The two
 * editors instead search the tag text for white space, the name, "=" and a quoted value; the
 * required white space is what stops "id" from matching inside "r:id".
 */
#include "office/xml/internal/xml_attr.h"

#include <re2/re2.h>

#include "office/xml/internal/xml_text.h"

namespace mireudam::office {
namespace {

// The white space xml_attr skips: tab to carriage return, and the space. RE2's \s lacks the
// vertical tab.
constexpr std::string_view kSpaceClass = "[\\t\\n\\v\\f\\r ]";

// Must accept the same characters as kSpaceClass, so that reading and editing agree on where a
// name starts.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

std::string quoted_value_pattern() { return R"(("[^"]*"|'[^']*'))"; }

// QuoteMeta makes characters such as "." in the name match only themselves.
std::string name_pattern(std::string_view name) {
  return std::string(kSpaceClass) + RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())) +
         std::string(kSpaceClass) + "*=" + std::string(kSpaceClass) + "*";
}

}  // namespace

// The results are views into `attrs` and are valid only as long as that text. `missing` counts the
// names still without a value, so the scan ends once all are found.
void raw_xml_attrs(std::string_view attrs, std::span<const std::string_view> names,
                   std::span<std::optional<std::string_view>> values) {
  std::size_t at = 0;
  std::size_t missing = names.size();
  while (missing > 0) {
    at = skip_space(attrs, at);
    if (at >= attrs.size()) return;
    const std::size_t key_start = at;
    while (at < attrs.size() && !is_space(attrs[at]) && attrs[at] != '=') ++at;
    const std::string_view key = attrs.substr(key_start, at - key_start);
    at = skip_space(attrs, at);
    if (at >= attrs.size()) return;
    // `at` already stands on the next word, so in `a b="1"` the scan goes on with b.
    if (attrs[at] != '=') continue;  // a bare word
    at = skip_space(attrs, at + 1);
    if (at >= attrs.size() || (attrs[at] != '"' && attrs[at] != '\'')) return;
    const std::size_t close = attrs.find(attrs[at], at + 1);
    if (close == std::string_view::npos) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // An entry already set is skipped, which keeps the first of repeated attributes.
      if (values[i] || key != names[i]) continue;
      values[i] = attrs.substr(at + 1, close - at - 1);
      --missing;
    }
    at = close + 1;
  }
}

std::optional<std::string> xml_attr(std::string_view attrs, std::string_view name) {
  std::optional<std::string_view> raw;
  raw_xml_attrs(attrs, std::span(&name, 1), std::span(&raw, 1));
  if (!raw) return std::nullopt;
  return unescape_xml(*raw);
}

std::string set_xml_attr(std::string_view tag, std::string_view name, std::string_view value) {
  // Group 1 holds everything before the quoted value, so the original spacing around "=" is
  // written back unchanged.
  const RE2 pattern("(" + name_pattern(name) + ")" + quoted_value_pattern());
  const std::string escaped = escape_xml_attr(value);
  re2::StringPiece input(tag.data(), tag.size());
  re2::StringPiece groups[2];
  if (!pattern.Match(input, 0, input.size(), RE2::UNANCHORED, groups, 2)) {
    std::string out(tag);
    out.append(" ").append(name).append("=\"").append(escaped).append("\"");
    return out;
  }
  const std::size_t match_start = static_cast<std::size_t>(groups[0].data() - tag.data());
  const std::size_t match_end = match_start + groups[0].size();
  std::string out(tag.substr(0, match_start));
  // The new value always gets double quotes, the kind escape_xml_attr escapes for, even if the old
  // one had single quotes: `<c r='A1'` becomes `<c r="B2"`.
  out.append(groups[1].data(), groups[1].size()).append("\"").append(escaped).append("\"");
  out.append(tag.substr(match_end));
  return out;
}

std::string remove_xml_attr(std::string_view tag, std::string_view name) {
  const RE2 pattern(name_pattern(name) + quoted_value_pattern());
  std::string out(tag);
  RE2::GlobalReplace(&out, pattern, "");
  return out;
}

}  // namespace mireudam::office
