// The word-level evidence questions of the draft checks: the folded evidence text of the chosen
// notes and keywords, the student-specific words of the notes, the words of a sentence that the
// evidence does not back, whether a sentence carries something of this student alone, which
// keywords a text uses, and which trait names a bare trait statement names. Every list keeps
// first-seen order unless said otherwise. Pure functions; any thread; empty inputs give empty
// results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/internal/evidence_note.h"
#include "storage/check_rules.h"

namespace mireudam::ai::checks {

// "2025년 3월" for a date text that starts with four ASCII digits, "-" and two ASCII digits
// (2025-03-14; the month without leading zeros, 00 gives 0); otherwise empty.
std::string date_label(std::string_view date);

// The fold of each note's activity, date label, artifact and role, then (for a note the teacher
// wrote) its observation, quote and change, then its trait tags; after the notes every keyword.
// Neighbouring parts touch: the fold drops every separator.
std::string evidence_text(const std::vector<EvidenceNote>& notes,
                          const std::vector<std::string>& keywords);

// The distinct student-specific words of the notes' activity, observation, quote, artifact, role
// and change, student-written notes included: Latin words lower-cased (two letters or more, not
// allowed by `latinAllow`), Hangul words without their suffix (two characters or more, neither
// form a stop word); numbers never. Sorted by bytes.
std::vector<std::string> evidence_tokens(const std::vector<EvidenceNote>& notes,
                                         const storage::CheckRules& rules);

// The words of `sentence` that `evidence` (the folded evidence text, source text appended) does
// not contain, also not by their jamo form without the last jamo (`evidence_jamo` is the
// evidence's decompose_jamo form) nor, for three characters or more, without the last character.
// Numbers as written, Latin words as written, Hangul words as their noun stem; stop words,
// allowed Latin words and verb forms never. Each word once.
std::vector<std::string> unsupported_terms(std::string_view sentence, std::string_view evidence,
                                           std::string_view evidence_jamo,
                                           const storage::CheckRules& rules);

// True when the folded sentence holds an ASCII digit, a time-of-school-life word, one of the
// keywords or one of the evidence tokens.
bool is_specific_sentence(std::string_view sentence, const std::vector<std::string>& tokens,
                          const std::vector<std::string>& keywords,
                          const storage::CheckRules& rules);

// The same question for a sentence already folded, with the non-empty folds of the
// time-of-school-life words and the keywords made beforehand (specific_words), for a caller
// that asks it of many sentences.
bool is_specific_fold(std::string_view folded, const std::vector<std::string>& tokens,
                      const std::vector<std::string>& words);
std::vector<std::string> specific_words(const std::vector<std::string>& keywords,
                                        const storage::CheckRules& rules);

// The keywords (as written, in keyword order, a repeated keyword twice) whose non-empty fold the
// fold of `text` contains.
std::vector<std::string> keywords_used(std::string_view text,
                                       const std::vector<std::string>& keywords);
// The same for a text already folded.
std::vector<std::string> keywords_in_fold(std::string_view folded,
                                          const std::vector<std::string>& keywords);

// For a sentence that is not specific and whose last word ends with one of the trait endings
// (보임, 드러남 ...): the trait labels it names, in catalog order and as written. Nothing when
// it is specific, does not end that way or names no label.
std::optional<std::vector<std::string>> trait_label_only(std::string_view sentence, bool specific,
                                                         const storage::CheckRules& rules);

}  // namespace mireudam::ai::checks
