#include "text/particle_choice.h"

#include <array>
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

bool stands_alone(std::string_view after, std::size_t length) {
  if (after.size() == length) return true;
  return !is_hangul_syllable(text::decode_utf8_at(after, length).value);
}

}  // namespace

std::optional<ParticleChoice> rechoose_particle(std::string_view restored, std::string_view after) {
  if (restored.empty()) return std::nullopt;
  const char32_t last = char_before(restored, restored.size()).value;
  if (!is_hangul_syllable(last)) return std::nullopt;
  const int final_index = final_consonant_index(last);
  const Final final = final_index == kNoFinalConsonant ? Final::kNone
                      : final_index == kFinalRieul     ? Final::kRieul
                                                       : Final::kOther;
  for (const ParticlePair& pair : kParticles) {
    if (!after.starts_with(pair.written) || !stands_alone(after, pair.written.size())) continue;
    const std::string_view particle = final == Final::kNone    ? pair.no_final
                                      : final == Final::kRieul ? pair.rieul
                                                               : pair.other_final;
    return ParticleChoice{particle, pair.written.size()};
  }
  return std::nullopt;
}

}  // namespace mireudam::text
