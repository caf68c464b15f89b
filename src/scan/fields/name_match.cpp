/*
 * Tests whether a misread OCR text could be a given student's name. Both matchers strip the spaces
 * from the name, cut it to the text's length and measure the jamo edit distance between that
 * prefix and the text, so a syllable lost at the end costs nothing. Length and claim checks run
 * first, because the prefix is only meaningful when the name has at least that many characters.
 */
#include "scan/fields/name_match.h"

#include <algorithm>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

// The name without its U+0020 spaces, as code points.
std::u32string spaceless(std::string_view name) {
  std::u32string out = text::to_code_points(name);
  std::erase(out, U' ');
  return out;
}

std::string utf8_of(std::u32string_view codes) {
  std::string out;
  for (const char32_t c : codes) text::append_utf8(out, c);
  return out;
}

// The distance between `jamo` and the jamo of the name's first `characters` characters.
std::size_t prefix_distance(const std::u32string& name, std::size_t characters,
                            std::u32string_view jamo) {
  const std::u32string prefix = name.substr(0, characters);
  return jamo_edit_distance(jamo, hangul_jamo(utf8_of(prefix)));
}

}  // namespace

bool match_word_fuzzy(const deid::StudentTerm& student, std::size_t characters,
                      std::u32string_view jamo) {
  const std::u32string name = spaceless(student.name);
  if (characters < 2) return false;
  if (name.size() != characters && name.size() != characters + 1) return false;
  return prefix_distance(name, characters, jamo) <= 2;
}

bool match_page_word_fuzzy(const deid::StudentTerm& student, std::size_t characters,
                           const std::set<std::string>& claimed, std::u32string_view jamo,
                           std::string_view text) {
  if (claimed.contains(student.id)) return false;
  const std::u32string name = spaceless(student.name);
  if (name.size() < characters) return false;
  const std::size_t distance = prefix_distance(name, characters, jamo);
  if (distance <= 2) return true;
  if (distance != 3) return false;
  const std::u32string written = text::to_code_points(text);
  // front() on an empty string is undefined, so two empty strings count as an equal start and one
  // empty string as a different one.
  if (name.empty() || written.empty()) return name.empty() && written.empty();
  return name.front() == written.front();
}

}  // namespace mireudam::scan
