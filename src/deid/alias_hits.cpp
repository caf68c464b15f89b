/*
 * Searches masked text for aliases by plain substring matching, accepts an occurrence only when
 * what follows does not carry the alias on, and uses that test to filter a candidate list down to
 * the names newly found in a set of texts.
 */
#include "deid/alias_hits.h"

#include <algorithm>

#include "text/utf8.h"

namespace mireudam::deid {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Whether the text from `rest` on continues a needle that ends in a digit.
bool continues_number(std::string_view rest) {
  if (is_ascii_digit(rest.front())) return true;
  return rest.front() == '-' && rest.size() > 1 && is_ascii_digit(rest[1]);
}

// Whether the text from `rest` on continues a needle that ends in anything else.
bool continues_letters(std::string_view rest) {
  if (is_ascii_letter(rest.front())) return true;
  const char32_t c = text::decode_utf8_at(rest, 0).value;
  return c >= 0xFF21 && c <= 0xFF5A;
}

}  // namespace

bool find_in_text_at_boundary(std::string_view text, std::string_view needle) {
  if (needle.empty()) return false;
  const bool ends_in_digit = is_ascii_digit(needle.back());
  // Each occurrence is tried until one passes, since an early one may be continued: in "학생07-2,
  // 학생07" the first is refused and the second, at the end, gives true.
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + 1)) {
    const std::string_view rest = text.substr(pos + needle.size());
    // Both helpers below read the first character of `rest`, so an empty rest has to be settled
    // here.
    if (rest.empty()) return true;
    if (!(ends_in_digit ? continues_number(rest) : continues_letters(rest))) return true;
  }
  return false;
}

std::vector<std::string> name_hits_at_boundary(const std::vector<std::string>& candidates,
                                               const std::set<std::string>& already_seen,
                                               const std::vector<std::string>& texts) {
  std::vector<std::string> hits;
  for (const std::string& candidate : candidates) {
    if (already_seen.contains(candidate)) continue;
    const bool seen = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
      return find_in_text_at_boundary(text, candidate);
    });
    if (seen) hits.push_back(candidate);
  }
  return hits;
}

}  // namespace mireudam::deid
