/*
 * Records what follows replaced given names in the masked texts and recognises it again behind a
 * label in an answer. echo_context shortens the following text to a small key; note_echo_contexts
 * gathers these keys for the rows named in state.echo_rows, drops the ambiguous ones and stores
 * the rest through merge_echo_contexts. echoed_given_name later compares the stored keys with the
 * text after a label. The end offsets in `spots` must belong to the same masked texts that are
 * passed with them.
 */
#include "deid/given_name_echo.h"

#include <algorithm>
#include <map>
#include <set>

#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::size_t kGluedChars = 4;
constexpr std::size_t kWordChars = 2;
constexpr std::size_t kLetterFloor = 2;

bool is_line_space(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

std::optional<std::string> echo_context(std::string_view after) {
  std::size_t pos = 0;
  std::size_t letters = 0;
  // Advances `pos` over at most `limit` characters that pass `keep`. Both calls share `pos` and
  // `letters`, so the floor below counts the letters and digits of the glued part and the next
  // word together.
  const auto take = [&](std::size_t limit, auto keep) {
    for (std::size_t n = 0; n < limit && pos < after.size(); ++n) {
      const text::Utf8Char c = text::decode_utf8_at(after, pos);
      if (!keep(c.value)) break;
      if (text::is_alphanumeric(c.value)) ++letters;
      pos += c.length;
    }
  };
  const auto glued = [](char32_t c) { return !text::is_white_space(c); };
  take(kGluedChars, glued);
  const std::size_t glued_end = pos;
  // The next word is read only when the glued part ended by itself: 「에서는 부터」 is taken whole, while
  // a glued run of five characters is cut after four and gets no next word.
  const bool glued_whole = pos >= after.size() ||
                           text::is_white_space(text::decode_utf8_at(after, pos).value);
  if (glued_whole) {
    while (pos < after.size() && is_line_space(text::decode_utf8_at(after, pos).value)) {
      pos += text::char_length_at(after, pos);
    }
    if (pos > glued_end) {
      const std::size_t spaces_end = pos;
      take(kWordChars, glued);
      if (pos == spaces_end) pos = glued_end;  // no word after the spaces on this line
    }
  }
  // 「 축제가」 gives 「 축제」 with two letters and is kept; 「는.」 has only one letter and gives nothing.
  if (letters < kLetterFloor) return std::nullopt;
  return std::string(after.substr(0, pos));
}

void note_echo_contexts(ReplacementState& state, const std::vector<std::string>& texts,
                        const std::vector<std::vector<TokenSpot>>& spots) {
  if (state.echo_rows.empty()) return;
  std::map<std::size_t, std::vector<std::string>> echoed;  // row -> contexts in text order
  std::map<std::string, std::set<std::string>> elsewhere;  // label -> contexts of its other uses
  for (std::size_t t = 0; t < texts.size() && t < spots.size(); ++t) {
    for (const TokenSpot& spot : spots[t]) {
      std::optional<std::string> context = echo_context(std::string_view(texts[t]).substr(spot.end));
      if (!context) continue;
      if (const auto row = state.echo_rows.find(spot.index); row != state.echo_rows.end()) {
        echoed[row->second].push_back(std::move(*context));
      } else if (spot.index < state.tokens.size()) {
        elsewhere[state.tokens[spot.index]].insert(std::move(*context));
      }
    }
  }
  // Filtering waits until all texts are read, because the other use that makes a context ambiguous
  // may come later than the echo.
  for (auto& [row_index, contexts] : echoed) {
    if (row_index >= state.rows.size()) continue;
    Replacement& row = state.rows[row_index];
    const std::set<std::string>& other = elsewhere[row.placeholder];
    std::erase_if(contexts, [&](const std::string& context) { return other.contains(context); });
    merge_echo_contexts(row.contexts, contexts);
  }
}

void merge_echo_contexts(std::vector<std::string>& into, const std::vector<std::string>& contexts) {
  for (const std::string& context : contexts) {
    // A full row keeps the contexts it has, so with contexts in text order the earliest ones win.
    if (into.size() >= kEchoContextLimit) return;
    if (std::find(into.begin(), into.end(), context) == into.end()) into.push_back(context);
  }
}

std::optional<std::string> echoed_given_name(std::span<const Replacement> rows,
                                             std::string_view key, std::string_view after) {
  std::optional<std::string> found;
  for (const Replacement& row : rows) {
    if (row.kind != ReplacementKind::kGivenName || row.placeholder != key || row.count == 0) {
      continue;
    }
    const bool kept = std::any_of(row.contexts.begin(), row.contexts.end(),
                                  [&](const std::string& context) { return after.starts_with(context); });
    if (!kept) continue;
    if (found && *found != row.original) return std::nullopt;
    found = row.original;
  }
  return found;
}

}  // namespace mireudam::deid
