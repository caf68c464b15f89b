/*
 * Cuts Korean words down to the part worth comparing by matching their UTF-8 endings against fixed
 * tables, or against the suffix list a caller passes in. The noun path is strip_particles: for
 * each ending that fits the word it asks particle_agrees whether the stem could take it, then
 * particle_exception whether the result is really a verb or adverb. The results share the
 * argument's bytes, so they are good only as long as its buffer lives.
 */
#include "drafting/checks/internal/korean_words.h"

#include <array>
#include <cstddef>

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

constexpr std::array<std::string_view, 4> kOuterParticles = {"도", "는", "은", "의"};
constexpr std::array<std::string_view, 6> kInnerParticles = {"에서", "으로", "에",
                                                             "로",   "과",   "와"};
// 으로 must stand before 로. For 집으로 the first gives 집, while 로 tried first would accept 집으, because
// 으 has no final consonant.
constexpr std::array<std::string_view, 13> kPlainParticles = {
    "에서", "으로", "이", "가", "은", "을", "를", "의", "에", "로", "과", "와", "도"};
constexpr std::array<std::string_view, 9> kNominalEndings = {
    "하였음", "되었음", "했음", "됐음", "하기", "되기", "함", "됨", "임"};

// Needs a non-empty text; last_final and particle_exception both turn an empty one away first.
char32_t last_char(std::string_view text) { return text::char_before(text, text.size()).value; }

// The final consonant index of the last character, or nothing when it is not a syllable.
std::optional<int> last_final(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char32_t c = last_char(text);
  if (!text::is_hangul_syllable(c)) return std::nullopt;
  return text::final_consonant_index(c);
}

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != set.npos; }

// The word must end with `end`, as each caller checks; with a longer `end` the unsigned
// subtraction would wrap.
std::string_view without_end(std::string_view word, std::string_view end) {
  return word.substr(0, word.size() - end.size());
}

}  // namespace

std::string_view strip_suffix(std::string_view word, const std::vector<std::string>& suffixes) {
  const std::size_t length = text::count_chars(word);
  std::optional<std::string_view> best;
  for (const std::string& suffix : suffixes) {
    // A suffix as long as the word is passed over, so a stem keeps at least one character.
    if (!word.ends_with(suffix) || text::count_chars(suffix) >= length) continue;
    const std::string_view stem = without_end(word, suffix);
    if (!best || stem.size() < best->size()) best = stem;
  }
  return best.value_or(word);
}

bool particle_agrees(std::string_view stem, std::string_view particle) {
  const std::optional<int> final = last_final(stem);
  if (!final) return false;
  if (particle == "이" || particle == "은" || particle == "을" || particle == "과" ||
      particle == "으로") {
    return *final != text::kNoFinalConsonant;
  }
  if (particle == "가" || particle == "를" || particle == "와") {
    return *final == text::kNoFinalConsonant;
  }
  if (particle == "로") return *final == text::kNoFinalConsonant || *final == text::kFinalRieul;
  return true;
}

bool particle_exception(std::string_view stem, std::string_view particle) {
  if (stem.empty()) return false;
  const char32_t c = last_char(stem);
  if (is_one_of(c, U"하되히게")) return true;
  if (particle == "도") return is_one_of(c, U"고나라러려여와워져지쳐해혀");
  if (particle == "이") {
    if (c == U'없') return true;
    // A doubled syllable marks an adverb: 번번이 leaves 번번, whose two characters are equal, so 이 is
    // no particle there.
    if (text::count_chars(stem) != 2) return false;
    return text::decode_utf8_at(stem, 0).value == c;
  }
  if (particle == "으로") return c == U'적';
  return false;
}

std::optional<std::string_view> strip_particles(std::string_view word, bool is_last) {
  // Has to come before the particle tables: 그대로 would otherwise lose 로 and come back as 그대.
  if (word.ends_with("대로")) return std::nullopt;
  for (std::string_view outer : kOuterParticles) {
    if (!word.ends_with(outer)) continue;
    const std::string_view rest = without_end(word, outer);
    const std::size_t rest_length = text::count_chars(rest);
    for (std::string_view inner : kInnerParticles) {
      const bool two_syllables = text::count_chars(inner) == 2;
      // Both bounds leave the stem at least one character once the inner particle is gone.
      if (two_syllables ? rest_length <= 2 : rest_length < 2) continue;
      if (!rest.ends_with(inner)) continue;
      const std::string_view stem = without_end(rest, inner);
      if (particle_agrees(stem, inner) && !particle_exception(stem, inner)) return stem;
    }
  }
  const std::size_t length = text::count_chars(word);
  for (std::string_view particle : kPlainParticles) {
    if (length <= text::count_chars(particle) || !word.ends_with(particle)) continue;
    const std::string_view stem = without_end(word, particle);
    // A disagreeing particle only moves the search on, whereas an exception ends it. 나이 is not cut
    // to 나, which has no final consonant for 이, and comes back whole if it closes the sentence.
    if (!particle_agrees(stem, particle)) continue;
    if (particle_exception(stem, particle)) return std::nullopt;
    return stem;
  }
  if (!is_last) return std::nullopt;
  const std::optional<int> final = last_final(word);
  if (final && (*final == text::kFinalMieum || *final == text::kFinalRieulMieum)) {
    return std::nullopt;
  }
  if (word.ends_with("다") || word.ends_with("요")) return std::nullopt;
  return word;
}

std::string_view strip_nominal_ending(std::string_view stem) {
  const std::size_t length = text::count_chars(stem);
  for (std::string_view ending : kNominalEndings) {
    // ends_with is tested first so that the unsigned difference cannot wrap. 참여하였음 has 5
    // characters and leaves 참여, but 책임 would keep only 1 and stays whole.
    if (stem.ends_with(ending) && length - text::count_chars(ending) >= 2) {
      return without_end(stem, ending);
    }
  }
  return stem;
}

}  // namespace mireudam::ai::checks
