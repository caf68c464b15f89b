// Sentence-level tools against look-alike records of one class: the sentence split of drafted
// texts, the comparison form of a sentence, the sentences of a new text that already stand in
// another student's text, and the openers and endings of the others' texts that a new draft
// should not reuse. This split is its own rule (a sentence ends at the first ".", "!" or "?"),
// not the record sentence split of the checks. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::chat {

inline constexpr std::size_t kSharedSentenceMinChars = 12;
inline constexpr std::size_t kMaxOpeners = 24;
inline constexpr std::size_t kMaxEndings = 12;

// The sentences of `text` in order: each run of characters other than ".", "!" and "?" with at
// most one of them after it, trimmed of white space; empty ones dropped.
std::vector<std::string> split_sentences(std::string_view text);

// The sentence without white space, "." and ","; nothing else changes (no case folding).
std::string normalize_for_compare(std::string_view sentence);

// The sentences of `text` (as split) whose comparison form has at least 12 characters and is the
// form of a sentence of one of `others`, in the order of `text`. Linear in the total length.
std::vector<std::string> shared_sentences(std::string_view text,
                                          const std::vector<std::string>& others);

struct OpenersAndEndings {
  std::vector<std::string> openers;  // first words of sentences, at most 24, first seen first
  std::vector<std::string> endings;  // last two words of each text, at most 12
};

OpenersAndEndings collect_openers_and_endings(const std::vector<std::string>& texts);

}  // namespace mireudam::chat
