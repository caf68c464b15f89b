/*
 * Provides the text steps that the prompt builders and answer readers share: joining fixed lines,
 * filling placeholders, shortening dates and cleaning up what the AI wrote. The functions keep no
 * state between calls apart from two RE2 patterns, each compiled on first use. tidy_draft_text is
 * the one with a fixed order, since each of its steps relies on what the step before has left.
 */
#include "chat/prompts/internal/prompt_text.h"

#include <re2/re2.h>

#include "text/utf8.h"

namespace mireudam::chat {
namespace {

// RE2's \s is ASCII-only: the Unicode White_Space set is written out.
constexpr const char* kWhiteSpaceRun =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}]{2,}";

const re2::RE2& line_break_runs() {
  // Each match takes at most one carriage return, so "\r\n\r\n" is two matches and becomes two
  // spaces, which the white space pattern then folds into one.
  static const re2::RE2 pattern("\\r?\\n+");
  return pattern;
}

const re2::RE2& white_space_runs() {
  // Matches runs of two or more, so a single tab or no-break space between words stays as it is.
  static const re2::RE2 pattern(kWhiteSpaceRun);
  return pattern;
}

bool is_quote_or_white_space(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u201D' ||
         text::is_unicode_white_space(c);
}

bool is_ascii_digits(std::string_view part) {
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The number of an all-digit part without its leading zeros ("03" gives "3", "00" gives "0").
std::string without_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

}  // namespace

std::string join_lines(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement) {
  // An empty needle would be found at the same position again and again, and the loop would never
  // end.
  if (needle.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t hit = text.find(needle); hit != std::string_view::npos;
       hit = text.find(needle, start)) {
    out.append(text.substr(start, hit - start));
    out.append(replacement);
    // The search resumes behind the match in the source text, so matches never overlap: replacing
    // "aa" by "b" in "aaa" gives "ba".
    start = hit + needle.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string parse_date_prefix(std::string_view text) {
  constexpr std::size_t kDateBytes = 10;
  if (text.size() < kDateBytes) return {};
  // A text of exactly ten bytes gives 0 here, which passes the next test. Bytes of the form
  // 10xxxxxx continue a UTF-8 character.
  const auto eleventh = static_cast<unsigned char>(text.size() > kDateBytes ? text[kDateBytes] : 0);
  if ((eleventh & 0xC0) == 0x80) return {};  // the date would end inside a character
  const std::string_view date = text.substr(0, kDateBytes);
  if (date[4] != '-' || date[7] != '-') return {};
  const std::string_view year = date.substr(0, 4);
  const std::string_view month = date.substr(5, 2);
  const std::string_view day = date.substr(8, 2);
  if (!is_ascii_digits(year) || !is_ascii_digits(month) || !is_ascii_digits(day)) return {};
  return without_leading_zeros(month) + "/" + without_leading_zeros(day);
}

std::string profile_suffix(std::string_view role, std::string_view club,
                           std::string_view career_interest) {
  std::string out;
  if (!role.empty()) (out += " · 역할: ") += role;
  if (!club.empty()) (out += " · 동아리: ") += club;
  if (!career_interest.empty()) (out += " · 진로 관심: ") += career_interest;
  return out;
}

std::string tidy_draft_text(std::string_view text) {
  std::string tidy = text::to_utf8_lossy(text);
  // Line breaks go first because a single one is too short for the white space pattern and would
  // survive it. The spaces they leave next to other white space are folded by the second pass.
  re2::RE2::GlobalReplace(&tidy, line_break_runs(), " ");
  re2::RE2::GlobalReplace(&tidy, white_space_runs(), " ");
  std::string out(text::trim_chars_if(tidy, is_quote_or_white_space));
  // The ending is checked after the quotation marks are gone: “책을 읽음.” already ends in a period
  // once trimmed, while checking earlier would see the closing mark and add a second one. A text
  // of nothing but quotes stays empty.
  if (!out.empty() && out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
  return out;
}

std::vector<std::string> skip_repeated_lines(std::string_view text) {
  std::vector<std::string> kept;
  std::string_view previous;
  bool first = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::string_view trimmed = text::trim_white_space(line);
    // Trimmed texts are compared, but the line is kept with its own spacing. Three equal lines in
    // a row leave one, while equal lines with a blank line between them both stay, since the blank
    // line has become the previous one.
    if (first || trimmed.empty() || trimmed != previous) kept.emplace_back(line);
    previous = trimmed;
    first = false;
    // Checked after the line is handled, so a text ending in a line feed yields a last empty line,
    // and an empty text yields one empty line.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return kept;
}

}  // namespace mireudam::chat
