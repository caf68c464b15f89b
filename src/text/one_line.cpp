/*
 * Joins the words in one pass over the decoded characters, then cuts the result if it is too long.
 */
#include "text/one_line.h"

#include "text/utf8.h"

namespace mireudam::text {

std::optional<std::string> collapse_whitespace(std::string_view text) {
  std::string joined;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    if (c.valid && is_unicode_white_space(c.value)) {
      // The space is written only before the next other character, so white space at either end
      // leaves nothing.
      pending_space = !joined.empty();
    } else {
      if (pending_space) joined += ' ';
      pending_space = false;
      // Invalid bytes are read as U+FFFD so that the preview is always valid text.
      if (c.valid) {
        joined.append(text.substr(pos, c.length));
      } else {
        append_utf8(joined, kReplacementCharacter);
      }
    }
    pos += c.length;
  }
  if (joined.empty()) return std::nullopt;
  if (count_chars(joined) <= kOneLineChars) return joined;
  // One character is kept free for "…": 201 characters become at most 199 plus one, 200.
  std::string cut(trim_white_space_end(truncate_chars(joined, kOneLineChars - 1)));
  cut += "…";
  return cut;
}

}  // namespace mireudam::text
