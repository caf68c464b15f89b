#include "text/particle_choice.h"

#include <array>
#include <optional>
#include <string_view>

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::text {
namespace {

enum class Final { kNone, kRieul, kOther };

struct ParticlePair {
  std::string_view written;  // as the answer may have it
  std::string_view no_final;
  std::string_view rieul;
  std::string_view other_final;
};

// In the order tried: "으로" before "로" so that the longer form is the one replaced.
constexpr std::array<ParticlePair, 10> kParticles{{
    {"으로", "로", "로", "으로"},
    {"로", "로", "로", "으로"},
    {"는", "는", "은", "은"},
    {"은", "는", "은", "은"},
    {"를", "를", "을", "을"},
    {"을", "를", "을", "을"},
    {"와", "와", "과", "과"},
    {"과", "와", "과", "과"},
    {"가", "가", "이", "이"},
    {"이", "가", "이", "이"},
}};

// How a Latin letter ends when it is read aloud: L 엘 and R 알 in ㄹ, M 엠 and N 엔 in another
// final consonant, every other letter (에이, 비, 씨, 디 …) in a vowel. None for other characters.
std::optional<Final> latin_letter_final(char32_t c) {
  if (c >= U'ａ' && c <= U'ｚ') c = c - U'ａ' + U'a';
  if (c >= U'Ａ' && c <= U'Ｚ') c = c - U'Ａ' + U'A';
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  if (c < U'A' || c > U'Z') return std::nullopt;
  if (c == U'L' || c == U'R') return Final::kRieul;
  if (c == U'M' || c == U'N') return Final::kOther;
  return Final::kNone;
}

std::optional<Final> final_of(char32_t last) {
  if (!is_hangul_syllable(last)) return latin_letter_final(last);
  const int final_index = final_consonant_index(last);
  return final_index == kNoFinalConsonant ? Final::kNone
         : final_index == kFinalRieul     ? Final::kRieul
                                          : Final::kOther;
}

bool stands_alone(std::string_view after, std::size_t length) {
  if (after.size() == length) return true;
  return !is_hangul_syllable(text::decode_utf8_at(after, length).value);
}

// Whether `text` starts with `particle`, byte by byte (a particle is one or two syllables, so the
// first bytes mostly tell).
bool starts_with_particle(std::string_view text, std::string_view particle) {
  if (text.size() < particle.size()) return false;
  for (std::size_t i = 0; i < particle.size(); ++i) {
    if (text[i] != particle[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ParticleChoice> rechoose_particle(std::string_view restored, std::string_view after) {
  if (restored.empty()) return std::nullopt;
  const ParticlePair* written = nullptr;
  for (const ParticlePair& pair : kParticles) {
    if (starts_with_particle(after, pair.written) && stands_alone(after, pair.written.size())) {
      written = &pair;
      break;
    }
  }
  if (!written) return std::nullopt;
  const std::optional<Final> read = final_of(char_before(restored, restored.size()).value);
  if (!read) return std::nullopt;
  const std::string_view particle = *read == Final::kNone    ? written->no_final
                                    : *read == Final::kRieul ? written->rieul
                                                             : written->other_final;
  return ParticleChoice{particle, written->written.size()};
}

}  // namespace mireudam::text
