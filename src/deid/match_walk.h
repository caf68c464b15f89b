// The replacement walk that every masking step and the alias rewriting run: search from the
// current position for the leftmost match, let the step decide, copy the text between matches.
// A match the step keeps stays in the text and the search resumes one character after its start;
// a replaced match resumes at its end. Internal to de-identification; pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/char_classes.h"
#include "deid/literal_scan.h"
#include "deid/mask_error.h"
#include "util/result.h"

namespace re2 {
class RE2;
}

namespace mireudam::deid {

using Span = std::pair<std::size_t, std::size_t>;

// The leftmost match of `regex` in `text` at or after byte `from`, as [start, end).
std::optional<Span> find_match(const re2::RE2& regex, std::string_view text, std::size_t from);

// `find(text, from)` gives the next match; `decide(start, end)` gives the replacement text, none
// to keep the match, or an error that ends the walk. Each replaced piece is added to `edits`
// when given. The text with the replacements made, none when nothing was replaced.
template <class Find, class Decide>
Result<std::optional<std::string>, MaskError> walk_matches_changed(
    std::string_view text, Find find, Decide decide, std::vector<TextEdit>* edits = nullptr) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::optional<Span> match = find(text, from);
    if (!match) break;
    const auto [start, end] = *match;
    if (end == start) {  // no term is empty; an empty match is stepped over, never decided
      from = start + (start < text.size() ? text::char_length_at(text, start) : 1);
      continue;
    }
    Result<std::optional<std::string>, MaskError> step = decide(start, end);
    if (!step) return fail(std::move(step).error());
    if (!*step) {
      from = start + text::char_length_at(text, start);
      continue;
    }
    if (out.empty()) out.reserve(text.size());
    if (edits) edits->push_back({start, end, (**step).size()});
    out.append(text.substr(copied, start - copied));
    out.append(**step);
    copied = end;
    from = end;
  }
  if (copied == 0) return std::optional<std::string>();
  out.append(text.substr(copied));
  return std::optional<std::string>(std::move(out));
}

// walk_matches_changed's text, `text` itself when nothing was replaced.
template <class Find, class Decide>
Result<std::string, MaskError> walk_matches(std::string_view text, Find find, Decide decide,
                                            std::vector<TextEdit>* edits = nullptr) {
  auto changed = walk_matches_changed(text, std::move(find), std::move(decide), edits);
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return std::string(text);
  return std::move(**changed);
}

}  // namespace mireudam::deid
