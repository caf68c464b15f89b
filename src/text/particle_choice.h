// The Korean particle written after a name that the restore puts back: "학생A는" becomes "이하루는"
// but "김보람은", because the particle follows the last syllable of the name, not of the label.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mireudam::text {

struct ParticleChoice {
  std::string_view particle;    // the particle to write
  std::size_t replaced_length;  // bytes of the particle written in the answer, now replaced
};

// The particle to write after `restored` in place of the one that `after` begins with (으로, 로,
// 는, 은, 를, 을, 와, 과, 가 or 이, standing alone: followed by the end or by a character that is
// not a Hangul syllable). None when `restored` does not end in a Hangul syllable or no particle
// stands there ("학생A이다" keeps its 이).
std::optional<ParticleChoice> rechoose_particle(std::string_view restored, std::string_view after);

}  // namespace mireudam::text
