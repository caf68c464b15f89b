// The comparison keys of printed labels and names on a scanned form: the Hangul key (the
// precomposed syllables of a text only), the jamo sequence (each syllable as its lead, vowel and
// tail letters) and the edit distance between jamo sequences, so that a misread letter part costs
// 1 instead of a whole syllable. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mireudam::scan {

// The characters U+AC00 to U+D7A3 of `text`, in order.
std::string hangul_only(std::string_view text);

// Each syllable as Hangul Compatibility Jamo (lead, vowel, tail when there is one); any other
// character as its own code.
std::u32string hangul_jamo(std::string_view text);

// Levenshtein distance over codes.
std::size_t jamo_edit_distance(std::u32string_view a, std::u32string_view b);

}  // namespace mireudam::scan
