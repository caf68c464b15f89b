/*
 * Reads the last character of the trimmed word as two flags, a final consonant and whether it is
 * ㄹ, from which both particle functions choose. A Hangul syllable's final is computed from its
 * code point; ASCII goes through a switch.
 */
#include "text/name_particles.h"

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::text {

FinalConsonant final_consonant(std::string_view word) {
  const std::string_view trimmed = trim_white_space(word);
  if (trimmed.empty()) return {};
  const char32_t last = char_before(trimmed, trimmed.size()).value;
  if (is_hangul_syllable(last)) {
    const int index = final_consonant_index(last);
    return {index != kNoFinalConsonant, index == kFinalRieul};
  }
  // Other non-ASCII characters count as open, which gives 를 and 로.
  if (last >= 0x80) return {};
  const char c = static_cast<char>(last >= 'A' && last <= 'Z' ? last - 'A' + 'a' : last);
  switch (c) {
    case '0': case '3': case '6': case 'k': case 'm': case 'n': case 'p': case 't':
      return {true, false};
    case '1': case '7': case '8': case 'l': case 'r':
      return {true, true};
    case 'e': {
      // A closing "le" is read with ㄹ, so "Fable" takes 을 and 로; the size check covers a lone "e".
      const bool le = trimmed.size() >= 2 && (trimmed[trimmed.size() - 2] | 0x20) == 'l';
      return {le, le};
    }
    default:
      return {};
  }
}

std::string_view object_particle(std::string_view word) {
  return final_consonant(word).has_final ? "을" : "를";
}

std::string_view instrumental_particle(std::string_view word) {
  const FinalConsonant final = final_consonant(word);
  return !final.has_final || final.final_is_rieul ? "로" : "으로";
}

}  // namespace mireudam::text
