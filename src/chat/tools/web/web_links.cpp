/*
 * Turns a search tool's JSON items and the links in a written answer into source records.
 * Malformed items are skipped without an error. An answer is read twice, first for markdown links,
 * which carry a title, then for bare addresses, which get their host as title and are added only
 * if the first pass did not already find them.
 */
#include "chat/tools/web/web_links.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "text/one_line.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

// The Unicode White_Space characters, as the body of a character class.
#define MRD_WHITE_SPACE \
  "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

// Compiled at the first call and shared; C++ makes the initialization of a function's static
// thread-safe. An address ends at white space or at the first ")", and a title holds 1 to 200
// characters on one line.
const RE2& markdown_link_pattern() {
  static const RE2 pattern("\\[([^\\]\\n]{1,200})\\]\\((https?://[^" MRD_WHITE_SPACE ")]+)\\)");
  return pattern;
}

const RE2& bare_link_pattern() {
  static const RE2 pattern("(https?://[^" MRD_WHITE_SPACE ")\\]>]+)");
  return pattern;
}

#undef MRD_WHITE_SPACE

// Drops the punctuation of the sentence around a link, one character at a time, so an ending such
// as ".," goes completely.
std::string without_trailing_stops(std::string_view link) {
  while (!link.empty() && (link.back() == '.' || link.back() == ',')) link.remove_suffix(1);
  return std::string(link);
}

bool listed(const std::vector<storage::WebSource>& sources, const std::string& url) {
  for (const storage::WebSource& source : sources) {
    if (source.url == url) return true;
  }
  return false;
}

std::optional<std::string> snippet_of(const nlohmann::json& item) {
  // The first key that holds a string decides: a blank `snippet` gives no snippet even when `text`
  // has words. A key with another type is passed over.
  for (const char* key : {"snippet", "text", "content", "description"}) {
    const auto found = item.find(key);
    if (found != item.end() && found->is_string()) {
      return text::collapse_whitespace(found->get_ref<const std::string&>());
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<storage::WebSource> collect_web_results(const nlohmann::json& items) {
  std::vector<storage::WebSource> out;
  if (!items.is_array()) return out;
  for (const nlohmann::json& item : items) {
    if (!item.is_object()) continue;
    const auto url = item.find("url");
    if (url == item.end() || !url->is_string()) continue;
    storage::WebSource source;
    const auto title = item.find("title");
    if (title != item.end() && title->is_string()) {
      source.title = std::string(text::trim_white_space(title->get_ref<const std::string&>()));
    }
    source.url = url->get<std::string>();
    source.snippet = snippet_of(item);
    out.push_back(std::move(source));
  }
  return out;
}

std::vector<storage::WebSource> links_from_text(std::string_view text) {
  std::vector<storage::WebSource> out;
  {
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece title;
    re2::StringPiece link;
    while (RE2::FindAndConsume(&input, markdown_link_pattern(), &title, &link)) {
      out.push_back({std::string(text::trim_white_space(std::string_view(title.data(), title.size()))),
                     without_trailing_stops(std::string_view(link.data(), link.size())),
                     std::nullopt});
    }
  }
  // Starts again from the whole text, so the addresses of markdown links turn up a second time;
  // `listed` drops them and thereby keeps the entry with the written title. Both passes strip
  // trailing stops before the comparison, so "p" and "p." count as one address.
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece link;
  while (RE2::FindAndConsume(&input, bare_link_pattern(), &link)) {
    std::string url = without_trailing_stops(std::string_view(link.data(), link.size()));
    if (listed(out, url)) continue;
    std::string host = url_host(url);
    out.push_back({std::move(host), std::move(url), std::nullopt});
  }
  return out;
}

std::string url_host(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path is cut off before the "@" is looked for, because a path may contain one: "h/p@2" must
  // give "h", not "2". With a user part and a port, "u@h:80/p" gives "h:80".
  url = url.substr(0, url.find_first_of("/?#"));
  const std::size_t at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  return std::string(url);
}

}  // namespace mireudam::chat::tools
