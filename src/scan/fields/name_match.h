// Whether an OCR text on a scanned form is a roster student's name although it was misread: a
// jamo distance of at most 2 from the beginning of the name (spaces of the name dropped), with a
// syllable missing at its end allowed. The scan session ties a text to a student only when
// exactly one student matches. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "deid/mask_terms.h"

namespace mireudam::scan {

// `characters` is the OCR text's number of characters (spaces and punctuation included), `jamo`
// its jamo sequence. True when the text has at least 2 characters, the name as many or one more,
// and the name's first `characters` characters lie within distance 2.
bool match_word_fuzzy(const deid::StudentTerm& student, std::size_t characters,
                      std::u32string_view jamo);

// As above without an upper bound on the name's length, never for a student in `claimed`, and
// at distance 3 too when the name and `text` start with the same character.
bool match_page_word_fuzzy(const deid::StudentTerm& student, std::size_t characters,
                           const std::set<std::string>& claimed, std::u32string_view jamo,
                           std::string_view text);

}  // namespace mireudam::scan
