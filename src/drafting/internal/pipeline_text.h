// Small text tests of the drafting pipeline: whether a text touches any of a few terms, whether
// every word of a phrase is a known word or occurs in a reference text, the sentences of a text
// not yet in a list, and the lenient reading of a critique issue's type from an AI answer. Texts
// are cut and folded by the shared record units (text/). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drafting/internal/draft_candidate.h"

namespace mireudam::ai::pipeline {

// True when the folded text holds an ASCII digit, or any of `terms` (taken as given) as a
// substring. The text is folded once and the digits are looked for first.
bool contains_any_term(const std::vector<std::string>& terms, std::string_view text);

// What a phrase's words are measured against. Endings are cut by the checks' own rule (the
// ending that leaves the shortest stem, shorter than the word; the first in the list on a tie).
struct WordCoverage {
  const std::vector<std::string>& stem_endings;    // cut before folding the stem
  const std::vector<std::string>& known_endings;   // cut before looking the stem up
  const std::vector<std::string>& known_words;     // compared exactly
  std::string_view folded_reference;               // already folded for comparison
};

// True when every word of `phrase` is a known word (itself or its plain stem), or its folded stem
// is non-empty and occurs in the reference. A phrase without words is covered. Stops at the
// first uncovered word.
bool all_words_covered(const WordCoverage& coverage, std::string_view phrase);

// Appends each sentence of `text` that `list` does not hold yet (exact equality, also against
// sentences appended by this call).
void sentences_not_in(std::vector<std::string>& list, std::string_view text);

// The critique issue type an AI wrote: trimmed, ASCII lower-cased, "-" and " " read as "_";
// "standard" and "repeat" also mean standard_repeat; anything else is other.
CritiqueIssueType parse_issue_type(std::string_view text);

}  // namespace mireudam::ai::pipeline
