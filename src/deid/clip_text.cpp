/*
 * Cuts a text to a character limit at white space. The text is normalised first, so the limit, the
 * protected spans and the cut all refer to the normalised form, which is also what is returned.
 * clip_text_safely collects the byte spans of names and personal numbers, then moves the cut
 * backwards until it lies inside none of them.
 */
#include "deid/clip_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/log.h"
#include "text/char_classes.h"
#include "deid/fixed_patterns.h"
#include "deid/match_walk.h"
#include "deid/name_matcher.h"
#include "deid/text_fold.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::clip";

void append_pattern_spans(const re2::RE2& pattern, std::string_view text,
                          std::vector<Span>& spans) {
  for (std::size_t from = 0; from < text.size();) {
    const std::optional<Span> match = find_match(pattern, text, from);
    if (!match) break;
    spans.push_back(*match);
    // An empty match moves the search on by one whole character; otherwise the loop would stand
    // still or resume inside a UTF-8 sequence.
    from = match->second > match->first ? match->second
                                        : match->first + text::char_length_at(text, match->first);
  }
}

// The byte offset of character `index` of `text` (its size when the text is shorter).
std::size_t offset_of_char(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < index && pos < text.size(); ++count) {
    pos += text::char_length_at(text, pos);
  }
  return pos;
}

// The white space at `pos`, else the nearest one before it, else 0.
std::size_t white_space_at_or_before(std::string_view text, std::size_t pos) {
  if (pos < text.size() && text::is_white_space(text::decode_utf8_at(text, pos).value)) return pos;
  while (pos > 0) {
    const text::Utf8Char c = text::char_before(text, pos);
    pos -= c.length;
    if (text::is_white_space(c.value)) return pos;
  }
  return 0;
}

}  // namespace

std::string clip_text_safely(std::string_view text, std::size_t limit,
                             const std::vector<std::string>& names) {
  std::string normalized = normalize_for_masking(text);
  if (text::count_chars(normalized) <= limit) return normalized;

  auto matcher = build_name_matcher(names);
  if (!matcher) {
    log::warn(kLogTarget, "글 자르기 실패: 이름 규칙 오류", {{"message", matcher.error().message}});
    return {};
  }
  std::vector<Span> protected_spans;
  if (*matcher) protected_spans = find_name_spans(**matcher, normalized);
  append_pattern_spans(rrn_pattern(), normalized, protected_spans);
  append_pattern_spans(phone_pattern(), normalized, protected_spans);
  append_pattern_spans(email_pattern(), normalized, protected_spans);

  std::size_t bound = offset_of_char(normalized, limit);
  for (;;) {
    // White space exactly at the bound is accepted, because the cut leaves it out: with limit 2,
    // 「가을 축제」 has its bound at byte 6, which is the space, and becomes 「가을」.
    const std::size_t cut = white_space_at_or_before(normalized, bound);
    const auto straddled =
        std::find_if(protected_spans.begin(), protected_spans.end(),
                     [cut](const Span& span) { return span.first < cut && cut < span.second; });
    if (straddled == protected_spans.end()) {
      normalized.resize(cut);
      return normalized;
    }
    // The span begins before the cut and the cut is not after the bound, so the bound falls on
    // every round and the loop ends. A cut at 0 lies inside no span and gives the empty text.
    bound = straddled->first;
  }
}

}  // namespace mireudam::deid
