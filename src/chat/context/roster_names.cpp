#include "chat/context/internal/roster_names.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "deid/name_rules.h"
#include "storage/records/material_record.h"
#include "text/find_bytes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

constexpr std::array<std::string_view, 14> kParticles = {
    "이", "가", "은", "는", "을", "를", "의", "에게", "한테", "랑", "와", "과", "도", "만"};

// RE2's \d is ASCII only; a page number may be written in any decimal digits.
const re2::RE2& page_head_pattern() {
  static const re2::RE2 pattern(R"(\[(\p{Nd}+)쪽(?: · ([^\]\n]*))?\])");
  return pattern;
}

bool given_name_at_boundary(std::string_view text, std::string_view given) {
  for (std::size_t at = text::find_bytes(text, given); at != std::string_view::npos;
       at = text::find_bytes(text, given, at + 1)) {
    if (korean_word_boundary(text, at, given.size())) return true;
  }
  return false;
}

// The bytes of white space that open `line`.
std::size_t leading_white_space(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const text::Utf8Char c = text::decode_utf8_at(line, at);
    if (!c.valid || !text::is_unicode_white_space(c.value)) break;
    at += c.length;
  }
  return at;
}

// The starts of the full name anywhere and of the given name at a word boundary, in order.
std::vector<std::size_t> name_starts(std::string_view text, std::string_view full_name,
                                     const std::optional<std::string>& given_name) {
  std::vector<std::size_t> starts;
  if (!full_name.empty()) {
    for (std::size_t at = text::find_bytes(text, full_name); at != std::string_view::npos;
         at = text::find_bytes(text, full_name, at + 1)) {
      starts.push_back(at);
    }
  }
  if (given_name && !given_name->empty()) {
    const std::string_view given = *given_name;
    for (std::size_t at = text::find_bytes(text, given); at != std::string_view::npos;
         at = text::find_bytes(text, given, at + 1)) {
      if (korean_word_boundary(text, at, given.size())) starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
  }
  return starts;
}

}  // namespace

std::optional<PageHead> read_page_head(std::string_view line) {
  std::array<re2::StringPiece, 3> groups;
  if (!page_head_pattern().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                                 re2::RE2::ANCHOR_BOTH, groups.data(), 3)) {
    return std::nullopt;
  }
  PageHead head{std::string_view(groups[1].data(), groups[1].size()), std::nullopt};
  if (groups[2].data() != nullptr) head.caption = std::string_view(groups[2].data(), groups[2].size());
  return head;
}

bool korean_word_boundary(std::string_view text, std::size_t start, std::size_t length) {
  if (start > 0 && text::is_hangul_syllable(text::char_before(text, start).value)) return false;
  const std::size_t end = start + length;
  if (end >= text.size()) return true;
  const std::string_view rest = text.substr(end);
  const char32_t next = text::decode_utf8_at(text, end).value;
  if (text::is_unicode_white_space(next) || next == U')' || next == U',' || next == U'.') {
    return true;
  }
  for (std::string_view particle : kParticles) {
    if (rest.starts_with(particle)) return true;
  }
  return false;
}

std::optional<std::string> unique_given_name(const storage::Student& student,
                                             const std::vector<storage::Student>& roster) {
  std::optional<std::string> key = deid::name_key(student.name);
  if (!key) return std::nullopt;
  for (const storage::Student& other : roster) {
    if (other.meta.id != student.meta.id && deid::name_key(other.name) == key) return std::nullopt;
  }
  return key;
}

bool mentions_student(std::string_view text, std::string_view full_name,
                      const std::optional<std::string>& given_name) {
  if (!full_name.empty() && text::find_bytes(text, full_name) != std::string_view::npos) return true;
  return given_name && !given_name->empty() && given_name_at_boundary(text, *given_name);
}

std::vector<MaterialLines> student_lines_in_materials(
    const std::vector<MaterialWithText>& materials, std::string_view full_name,
    const std::optional<std::string>& given_name) {
  std::vector<MaterialLines> found;
  for (const MaterialWithText& entry : materials) {
    const std::string_view text = entry.text;
    // Where the text names the student, found once over the whole text. A name holds no line
    // feed, so a mention lies inside one line; and a line is trimmed of white space only, so a
    // name at a word boundary in the line is one in the text and the other way round.
    std::vector<std::size_t> mentions = name_starts(text, full_name, given_name);
    if (mentions.empty()) continue;  // every caption is a piece of the text too
    std::vector<std::string> taken;
    bool page_names_student = false;
    std::size_t next = 0;
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view raw = text.substr(start, end - start);
      while (next < mentions.size() && mentions[next] < start) ++next;
      const bool mentioned = next < mentions.size() && mentions[next] < end;
      start = end + 1;
      const std::size_t lead = leading_white_space(raw);
      if (lead == raw.size()) continue;  // an empty line
      if (raw[lead] == '[') {
        // A page head is a whole line in brackets.
        const std::string_view line = text::trim_white_space(raw);
        if (auto head = read_page_head(line)) {
          page_names_student =
              head->caption && mentions_student(*head->caption, full_name, given_name);
          continue;
        }
      }
      if (page_names_student || mentioned) taken.emplace_back(text::trim_white_space(raw));
    }
    if (taken.empty()) continue;
    found.push_back(MaterialLines{entry.material.meta.id, entry.material.name, std::move(taken)});
  }
  return found;
}

}  // namespace mireudam::chat::context
