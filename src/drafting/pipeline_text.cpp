/*
 * Small stateless text checks: they match phrases against term lists and reference words, gather
 * sentences without repeats, and turn a loosely written issue name into its enum value.
 */
#include "drafting/internal/pipeline_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "drafting/checks/internal/korean_words.h"
#include "text/sentence_split.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {

// The terms must arrive already folded, because only the text is folded here; an empty term would
// match every text.
bool contains_any_term(const std::vector<std::string>& terms, std::string_view text) {
  const std::string folded = text::fold_for_compare(text);
  // An ASCII digit left after folding is a hit by itself, whatever the term list holds.
  if (std::any_of(folded.begin(), folded.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return std::any_of(terms.begin(), terms.end(), [&folded](const std::string& term) {
    return folded.find(term) != std::string::npos;
  });
}

bool all_words_covered(const WordCoverage& coverage, std::string_view phrase) {
  const auto is_known = [&coverage](std::string_view word) {
    return std::find(coverage.known_words.begin(), coverage.known_words.end(), word) !=
           coverage.known_words.end();
  };
  // A word passes as written, by its stem without a known ending, or when its folded stem occurs
  // anywhere in the reference. A phrase without words counts as covered.
  for (const std::string& word : text::split_words(phrase)) {
    const std::string folded_stem =
        text::fold_for_compare(checks::strip_suffix(word, coverage.stem_endings));
    const std::string_view plain_stem = checks::strip_suffix(word, coverage.known_endings);
    if (is_known(word) || is_known(plain_stem)) continue;
    // An empty stem has to fail here, since a search for an empty string succeeds in any
    // reference.
    if (folded_stem.empty() || coverage.folded_reference.find(folded_stem) == std::string::npos) {
      return false;
    }
  }
  return true;
}

void sentences_not_in(std::vector<std::string>& list, std::string_view text) {
  for (std::string& sentence : text::split_record_sentences(text)) {
    // The search covers sentences added a moment ago, so a repeat inside the text itself also goes
    // in once.
    if (std::find(list.begin(), list.end(), sentence) == list.end()) {
      list.push_back(std::move(sentence));
    }
  }
}

CritiqueIssueType parse_issue_type(std::string_view text) {
  // Trimming comes first, or outer spaces would become underscores; " Standard-Repeat " ends as
  // "standard_repeat".
  std::string name(text::trim_white_space(text));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-' || c == ' ') c = '_';
  }
  static constexpr std::array<std::pair<std::string_view, CritiqueIssueType>, 10> kNames{{
      {"unsupported", CritiqueIssueType::kUnsupported},
      {"generic", CritiqueIssueType::kGeneric},
      {"listing", CritiqueIssueType::kListing},
      {"standard_repeat", CritiqueIssueType::kStandardRepeat},
      {"standard", CritiqueIssueType::kStandardRepeat},
      {"repeat", CritiqueIssueType::kStandardRepeat},
      {"adjective", CritiqueIssueType::kAdjective},
      {"forbidden", CritiqueIssueType::kForbidden},
      {"style", CritiqueIssueType::kStyle},
      {"other", CritiqueIssueType::kOther},
  }};
  for (const auto& [known, type] : kNames) {
    if (name == known) return type;
  }
  return CritiqueIssueType::kOther;
}

}  // namespace mireudam::ai::pipeline
