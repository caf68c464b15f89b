// Hangul syllables, U+AC00 (가) to U+D7A3 (힣), and their letter parts. A syllable is
// 가 + (initial × 21 + medial) × 28 + final, where final 0 means no final consonant: the particle
// and ending rules read the final consonant, the jamo form and the OCR near-miss test all three
// parts. Pure functions; any thread.
#pragma once

#include <cassert>

namespace mireudam::text {

inline constexpr char32_t kFirstHangulSyllable = U'\uAC00';  // 가
inline constexpr char32_t kLastHangulSyllable = U'\uD7A3';   // 힣

constexpr bool is_hangul_syllable(char32_t c) {
  return c >= kFirstHangulSyllable && c <= kLastHangulSyllable;
}

// The letter parts of a syllable as indexes: initial 0 (ㄱ) to 18 (ㅎ), medial 0 (ㅏ) to 20 (ㅣ),
// final consonant 0 (none) or 1 (ㄱ) to 27 (ㅎ).
struct HangulParts {
  int initial = 0;
  int medial = 0;
  int final_consonant = 0;
};

// `syllable` must be a Hangul syllable.
constexpr HangulParts hangul_parts(char32_t syllable) {
  assert(is_hangul_syllable(syllable));
  const auto index = static_cast<int>(syllable - kFirstHangulSyllable);
  return {index / (21 * 28), index / 28 % 21, index % 28};
}

// The final consonant indexes that the particle and ending rules name.
inline constexpr int kNoFinalConsonant = 0;
inline constexpr int kFinalRieul = 8;        // ㄹ
inline constexpr int kFinalRieulMieum = 10;  // ㄻ
inline constexpr int kFinalMieum = 16;       // ㅁ

// `syllable` must be a Hangul syllable.
constexpr int final_consonant_index(char32_t syllable) {
  return hangul_parts(syllable).final_consonant;
}

}  // namespace mireudam::text
