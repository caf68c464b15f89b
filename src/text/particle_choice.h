// The Korean particle written after a name that the restore puts back: "학생A는" becomes "이하루는"
// but "김보람은", because the particle follows the last syllable of the name, not of the label;
// and after the label that masking puts in a name's place ("김보람은" becomes "학생A는").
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
// not a Hangul syllable). A Latin letter at the end is read as it is spoken ("학생B와" as 비,
// "학생L과" as 엘). None when `restored` ends in neither a Hangul syllable nor a Latin letter or
// no particle stands there ("학생A이다" keeps its 이).
std::optional<ParticleChoice> rechoose_particle(std::string_view restored, std::string_view after);

}  // namespace mireudam::text
