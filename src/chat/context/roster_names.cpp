#include "chat/context/roster_names.h"

#include <re2/re2.h>

#include <array>

#include "deid/name_rules.h"
#include "storage/records/material_record.h"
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
  for (std::size_t at = text.find(given); at != std::string_view::npos;
       at = text.find(given, at + 1)) {
    if (korean_word_boundary(text, at, given.size())) return true;
  }
  return false;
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
  if (!full_name.empty() && text.find(full_name) != std::string_view::npos) return true;
  return given_name && !given_name->empty() && given_name_at_boundary(text, *given_name);
}

std::vector<MaterialLines> student_lines_in_materials(
    const std::vector<MaterialWithText>& materials, std::string_view full_name,
    const std::optional<std::string>& given_name) {
  std::vector<MaterialLines> found;
  for (const MaterialWithText& entry : materials) {
    if (entry.text.empty()) continue;
    std::vector<std::string> taken;
    bool page_names_student = false;
    const std::string_view text = entry.text;
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text::trim_white_space(text.substr(start, end - start));
      start = end + 1;
      if (auto head = read_page_head(line)) {
        page_names_student =
            head->caption && mentions_student(*head->caption, full_name, given_name);
      } else if (!line.empty() &&
                 (page_names_student || mentions_student(line, full_name, given_name))) {
        taken.emplace_back(line);
      }
    }
    if (taken.empty()) continue;
    found.push_back(MaterialLines{entry.material.meta.id, entry.material.name, std::move(taken)});
  }
  return found;
}

}  // namespace mireudam::chat::context
