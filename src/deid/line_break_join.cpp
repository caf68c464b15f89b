/*
 * Copies a text front to back in one pass, handing just the spans that hold a line break to a
 * character-by-character rewrite.
 */
#include "deid/line_break_join.h"

#include "text/utf8.h"

namespace mireudam::deid {
namespace {

bool holds_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Appends the span with its line-broken white-space runs left out.
void append_joined(std::string& out, std::string_view span) {
  std::size_t run_start = 0;
  std::size_t run_end = 0;  // the pending run is span[run_start, run_end)
  for (std::size_t pos = 0; pos < span.size();) {
    const text::Utf8Char c = text::decode_utf8_at(span, pos);
    if (text::is_unicode_white_space(c.value)) {
      // Equal bounds mean no run is pending, so later white space only moves the end.
      if (run_start == run_end) run_start = pos;
      run_end = pos + c.length;
    } else {
      // A run is judged once the next kept character ends it: in "홍길 \n동" it is bytes [6, 8),
      // holds a line break and goes, leaving 9 of 11 bytes.
      const std::string_view run = span.substr(run_start, run_end - run_start);
      if (!holds_line_break(run)) out += run;
      run_start = run_end = 0;
      out += span.substr(pos, c.length);
    }
    pos += c.length;
  }
}

}  // namespace

std::string join_names_across_line_breaks(
    std::string_view normalized, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  std::string out;
  out.reserve(normalized.size());
  std::size_t copied = 0;
  for (const auto& [start, end] : spans) {
    const std::string_view span = normalized.substr(start, end - start);
    // `copied` stays put here, so this span goes out with the next piece copied.
    if (!holds_line_break(span)) continue;
    out += normalized.substr(copied, start - copied);
    append_joined(out, span);
    copied = end;
  }
  out += normalized.substr(copied);
  return out;
}

}  // namespace mireudam::deid
