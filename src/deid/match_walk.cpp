/*
 * Runs one unanchored search and converts the engine's match into byte offsets of the whole text.
 */
#include "deid/match_walk.h"

#include <re2/re2.h>

namespace mireudam::deid {

std::optional<Span> find_match(const re2::RE2& regex, std::string_view text, std::size_t from) {
  if (from > text.size()) return std::nullopt;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  if (!regex.Match(input, from, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
    return std::nullopt;
  }
  // The match points into `text`, so the pointer difference counts from its first byte.
  const auto start = static_cast<std::size_t>(match.data() - text.data());
  return Span{start, start + match.size()};
}

}  // namespace mireudam::deid
