/*
 * Cuts a text into segments at its page head lines, decides whose page each segment is, marks the
 * wanted lines in a flag per line, then joins the marked ones. Segment bounds, hits and flags all
 * index the one vector from split_text_lines, whose views point into the caller's text. Because
 * marking is finished before output starts, overlapping neighbourhoods still yield a line once and
 * in text order.
 */
#include "chat/tools/student_part.h"

#include <re2/re2.h>

#include <charconv>
#include <utility>
#include <vector>

#include "chat/tools/text_page.h"
#include "deid/alias_hits.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

enum class Owner { kStudent, kOther, kUnknown, kNoHead };

struct Segment {
  std::size_t first = 0;  // the head line, or the first line of a segment without a head
  std::size_t end = 0;    // one past the last line
  Owner owner = Owner::kNoHead;
};

// The batch outranks the caption: a listed page decides by its student id, and one without an id
// gives kUnknown even when the caption holds the alias. The caption decides when there is no
// batch, no number or no page with that number.
Owner owner_of(const PageHead& head, const std::optional<storage::ScanBatch>& batch,
               std::string_view student_id, std::string_view alias) {
  if (batch && head.number) {
    for (const storage::ScanBatchPage& page : batch->pages) {
      if (page.n != *head.number) continue;
      if (!page.student_id) return Owner::kUnknown;
      return *page.student_id == student_id ? Owner::kStudent : Owner::kOther;
    }
  }
  if (!head.caption) return Owner::kUnknown;
  return deid::find_in_text_at_boundary(*head.caption, alias) ? Owner::kStudent : Owner::kOther;
}

}  // namespace

std::optional<PageHead> page_head_of(std::string_view line) {
  static const RE2 kHead("\\[([0-9]+)쪽(?: · ([^\\]\\n]*))?\\]");
  const std::string_view trimmed = text::trim_white_space(line);
  std::string digits;
  std::string caption;
  if (!RE2::FullMatch(trimmed, kHead, &digits, &caption)) return std::nullopt;
  PageHead head;
  std::uint32_t number = 0;
  // "[4294967296쪽]" is still a head and still starts a segment, but its digits overflow 32 bits,
  // so the number stays empty.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error == std::errc() && end == digits.data() + digits.size()) head.number = number;
  // The caption group takes part only after " · ", which a head without one never holds.
  if (trimmed.find(" · ") != std::string_view::npos) head.caption = std::move(caption);
  return head;
}

std::string student_part(std::string_view text, const std::optional<storage::ScanBatch>& batch,
                         std::string_view student_id, std::string_view alias) {
  const std::vector<std::string_view> lines = split_text_lines(text);
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto head = page_head_of(lines[i]);
    if (head) {
      if (!segments.empty()) segments.back().end = i;
      segments.push_back({i, i, owner_of(*head, batch, student_id, alias)});
    } else if (segments.empty()) {
      segments.push_back({i, i, Owner::kNoHead});
    }
  }
  if (!segments.empty()) segments.back().end = lines.size();

  std::vector<bool> taken(lines.size(), false);
  for (const Segment& segment : segments) {
    // The head is left out of the search, so an alias in a caption is no hit in the body.
    const std::size_t body = segment.owner == Owner::kNoHead ? segment.first : segment.first + 1;
    std::vector<std::size_t> hits;
    for (std::size_t i = body; i < segment.end; ++i) {
      if (deid::find_in_text_at_boundary(lines[i], alias)) hits.push_back(i);
    }
    switch (segment.owner) {
      case Owner::kStudent:
        for (std::size_t i = segment.first; i < segment.end; ++i) taken[i] = true;
        break;
      case Owner::kUnknown:
        if (hits.empty()) break;
        for (std::size_t i = segment.first; i < segment.end; ++i) taken[i] = true;
        break;
      case Owner::kOther:
      case Owner::kNoHead:
        if (hits.empty()) break;
        // The head goes along with the hits so that the excerpt still shows which page they stand
        // on.
        if (segment.owner == Owner::kOther) taken[segment.first] = true;
        for (const std::size_t hit : hits) {
          taken[hit] = true;
          if (hit > segment.first) taken[hit - 1] = true;
          if (hit + 1 < segment.end) taken[hit + 1] = true;
        }
        break;
    }
  }
  std::string part;
  bool any = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!taken[i]) continue;
    if (any) part += '\n';
    part.append(lines[i]);
    any = true;
  }
  return part;
}

}  // namespace mireudam::chat::tools
