/*
 * Reduces text to Hangul syllables or to single letters and measures how many letter edits
 * separate two sequences. Both sides of a comparison have to go through hangul_jamo for the
 * distance to count letters.
 */
#include "scan/fields/hangul_key.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

// Both tables are indexed by the part numbers of a syllable, so their order must not change; tail
// 0 means no tail.
constexpr char32_t kLeads[] = {U'ㄱ', U'ㄲ', U'ㄴ', U'ㄷ', U'ㄸ', U'ㄹ', U'ㅁ', U'ㅂ', U'ㅃ', U'ㅅ',
                               U'ㅆ', U'ㅇ', U'ㅈ', U'ㅉ', U'ㅊ', U'ㅋ', U'ㅌ', U'ㅍ', U'ㅎ'};
constexpr char32_t kTails[] = {0,     U'ㄱ', U'ㄲ', U'ㄳ', U'ㄴ', U'ㄵ', U'ㄶ', U'ㄷ', U'ㄹ', U'ㄺ',
                               U'ㄻ', U'ㄼ', U'ㄽ', U'ㄾ', U'ㄿ', U'ㅀ', U'ㅁ', U'ㅂ', U'ㅄ', U'ㅅ',
                               U'ㅆ', U'ㅇ', U'ㅈ', U'ㅊ', U'ㅋ', U'ㅌ', U'ㅍ', U'ㅎ'};
constexpr char32_t kFirstVowel = U'\u314F';  // ㅏ

}  // namespace

std::string hangul_only(std::string_view text) {
  std::string key;
  for (const char32_t c : text::to_code_points(text)) {
    if (text::is_hangul_syllable(c)) text::append_utf8(key, c);
  }
  return key;
}

std::u32string hangul_jamo(std::string_view text) {
  std::u32string codes;
  for (const char32_t c : text::to_code_points(text)) {
    if (!text::is_hangul_syllable(c)) {
      codes.push_back(c);
      continue;
    }
    const text::HangulParts parts = text::hangul_parts(c);
    codes.push_back(kLeads[parts.initial]);
    // The compatibility vowels are contiguous and in syllable order, so an offset is enough here.
    codes.push_back(kFirstVowel + static_cast<char32_t>(parts.medial));
    if (parts.final_consonant != 0) codes.push_back(kTails[parts.final_consonant]);
  }
  return codes;
}

// One row of the edit table is reused, with `diagonal` saving the value about to be overwritten.
// 이름 and 이룸 differ in one vowel, which gives 1.
std::size_t jamo_edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace mireudam::scan
