// Korean word normalisation for the draft checks: a word without the longest catalog suffix, a
// Hangul word without its case particle (or nothing when it does not look like a noun), and a
// stem without a nominalised verb ending. The particle tables are fixed here; the suffix list
// comes from the year's check rules. Results are slices of the argument. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::ai::checks {

// The word without the suffix (strictly shorter than the word, in characters) that leaves the
// shortest stem in bytes; among equally short stems the first suffix in list order wins. The
// word unchanged when no suffix fits.
std::string_view strip_suffix(std::string_view word, const std::vector<std::string>& suffixes);

// Whether `particle` may follow `stem`: the stem's last character is a Hangul syllable whose
// final consonant suits the particle (이/은/을/과/으로 need one, 가/를/와 none, 로 none or ㄹ).
// An empty stem never agrees.
bool particle_agrees(std::string_view stem, std::string_view particle);

// Whether the stem's last character makes the apparent particle part of a verb or an adverb
// (하/되/히/게 before any particle; 해, 지, 려 ... before 도; 없 or a doubled syllable before 이;
// 적 before 으로). An empty stem is never an exception.
bool particle_exception(std::string_view stem, std::string_view particle);

// The noun of a Hangul word: without an outer particle after an inner one (대회에서는 gives
// 대회), else without a plain particle (학생회에서 gives 학생회). Nothing for a word ending in
// 대로, for a verb or adverb form (해도, 없이, 목적으로), and for a word without a particle
// unless it is the last word of its sentence (`is_last`), which then comes back whole except a
// nominalised or closing form (ending in ㅁ or ㄻ, 다 or 요).
std::optional<std::string_view> strip_particles(std::string_view word, bool is_last);

// The stem without a nominalised ending (하였음, 되었음, 했음, 됐음, 하기, 되기, 함, 됨, 임)
// when at least two characters remain; otherwise unchanged.
std::string_view strip_nominal_ending(std::string_view stem);

}  // namespace mireudam::ai::checks
