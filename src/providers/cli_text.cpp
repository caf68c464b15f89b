/*
 * Shortens a tool's text by dropping characters from the front, stepping over whole characters so
 * that none is cut in the middle.
 */
#include "providers/cli_text.h"

#include "text/utf8.h"

namespace mireudam::ai {

std::string clip_cli_text(std::string_view text, std::size_t limit) {
  std::string_view kept = text::trim_white_space(text);
  std::size_t excess = text::count_chars(kept);
  if (excess <= limit) return std::string(kept);
  // "abcde" with a limit of 3 has an excess of 2, so `at` stops at 2 and "cde" remains.
  excess -= limit;
  std::size_t at = 0;
  for (; excess > 0; --excess) at += text::char_length_at(kept, at);
  return std::string(kept.substr(at));
}

}  // namespace mireudam::ai
