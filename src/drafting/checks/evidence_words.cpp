/*
 * Decides how well the sentences of a draft rest on the notes behind them. Notes and keywords are
 * folded into one searchable text, and a sentence's words are then looked up in it, with Korean
 * words first cut to a stem; what is not found comes back as unsupported. In the other direction,
 * words drawn from the notes, together with date words and keywords, decide whether a sentence is
 * specific, and that verdict is an input to the search for sentences that merely name a trait. The
 * functions keep no state between calls, so the caller carries the prepared texts and word lists
 * from one to the next.
 */
#include "drafting/checks/internal/evidence_words.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "drafting/checks/internal/korean_words.h"
#include "text/char_classes.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

// Plain range tests depend on no locale and accept the bytes of UTF-8 Hangul, which may be
// negative as char and would be undefined input for std::isdigit.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool listed(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// An empty `part` is found in every text, so callers whose words may fold to nothing test for that
// first.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The texts of a note whose words are the student's own: activity, observation, quote, artifact,
// role and change.
std::vector<std::string_view> note_word_texts(const EvidenceNote& note) {
  // The views point into `note`, which must outlive the returned list.
  std::vector<std::string_view> texts = {note.activity, note.observation};
  for (const auto* optional : {&note.quote, &note.artifact, &note.role}) {
    if (*optional) texts.push_back(**optional);
  }
  if (note.change) {
    texts.push_back(note.change->before);
    texts.push_back(note.change->after);
  }
  return texts;
}

// `word` is backed by the evidence: as it stands, by its jamo form short of the last jamo (a
// different final consonant: 만듦 against 만들기), or short of its last character.
bool is_supported(std::string_view word, std::string_view evidence,
                  std::string_view evidence_jamo) {
  if (contains(evidence, word)) return true;
  const std::string jamo = text::decompose_jamo(word);
  // Cuts a whole UTF-8 character, not a byte, so the shortened form still ends on a character
  // boundary.
  const std::string_view jamo_short =
      std::string_view(jamo).substr(0, jamo.size() - text::char_before(jamo, jamo.size()).length);
  if (contains(evidence_jamo, jamo_short)) return true;
  // A two-character word would be cut to a single character here, which would match far too much
  // of the evidence.
  if (text::count_chars(word) < 3) return false;
  return contains(evidence,
                  word.substr(0, word.size() - text::char_before(word, word.size()).length));
}

// The candidate of one token of a sentence, or nothing.
std::optional<std::string> unsupported_candidate(const std::string& token, bool is_last,
                                                 std::string_view evidence,
                                                 std::string_view evidence_jamo,
                                                 const storage::CheckRules& rules) {
  // A token starting with a digit is looked up whole, with no particle stripped, and is reported
  // as written.
  if (is_ascii_digit(token.front())) {
    if (contains(evidence, token)) return std::nullopt;
    return token;
  }
  if (is_ascii_letter(token.front())) {
    const std::string lower = ascii_lower(token);
    // The lookup uses the lowercase form, so `latin_allow` matches only through lowercase entries,
    // while the term reported keeps its original case.
    if (token.size() < 2 || listed(rules.latin_allow, lower) || contains(evidence, lower)) {
      return std::nullopt;
    }
    return token;
  }
  // Stop words are tested before stripping and again on the stripped word below, so a listed word
  // is skipped whether it stands bare or carries a particle.
  if (listed(rules.generic, token)) return std::nullopt;
  const std::optional<std::string_view> stem = strip_particles(token, is_last);
  if (!stem) return std::nullopt;
  const std::string_view word = strip_nominal_ending(*stem);
  if (text::count_chars(word) < 2 || listed(rules.generic, word) ||
      is_supported(word, evidence, evidence_jamo)) {
    return std::nullopt;
  }
  return std::string(word);
}

}  // namespace

// Turns "2024-03-15" into "2024년 3월": the digits '0' and '3' give 0 × 10 + 3 = 3, so the month has
// no leading zero. Anything after the seventh character is ignored, and a text not shaped like
// YYYY-MM gives an empty label.
std::string date_label(std::string_view date) {
  if (date.size() < 7 || date[4] != '-') return {};
  if (!std::all_of(date.begin(), date.begin() + 4, is_ascii_digit)) return {};
  if (!is_ascii_digit(date[5]) || !is_ascii_digit(date[6])) return {};
  const int month = (date[5] - '0') * 10 + (date[6] - '0');
  return std::string(date.substr(0, 4)) + "년 " + std::to_string(month) + "월";
}

std::string evidence_text(const std::vector<EvidenceNote>& notes,
                          const std::vector<std::string>& keywords) {
  std::string text;
  auto add = [&text](std::string_view part) { text += text::fold_for_compare(part); };
  for (const EvidenceNote& note : notes) {
    add(note.activity);
    add(date_label(note.date));
    if (note.artifact) add(*note.artifact);
    if (note.role) add(*note.role);
    // The observation, quote and change of a student-written note are left out, so a word found
    // only there does not count as support. Its activity, date, artifact, role and tags still do.
    if (!is_student_written(note)) {
      add(note.observation);
      if (note.quote) add(*note.quote);
      if (note.change) {
        add(note.change->before);
        add(note.change->after);
      }
    }
    for (const std::string& tag : note.trait_tags) add(tag);
  }
  for (const std::string& keyword : keywords) add(keyword);
  return text;
}

std::vector<std::string> evidence_tokens(const std::vector<EvidenceNote>& notes,
                                         const storage::CheckRules& rules) {
  // The ordered set removes repeats and makes the result sorted by bytes, whatever the order of
  // the notes.
  std::set<std::string> words;
  // Every word is looked up in the stop words, so they go into a set once.
  const std::unordered_set<std::string_view> generic(rules.generic.begin(), rules.generic.end());
  auto is_generic = [&generic](std::string_view word) { return generic.contains(word); };
  for (const EvidenceNote& note : notes) {
    for (std::string_view text : note_word_texts(note)) {
      for (const std::string& token : text::word_runs(text)) {
        if (is_ascii_digit(token.front())) continue;
        if (is_ascii_letter(token.front())) {
          std::string lower = ascii_lower(token);
          if (lower.size() >= 2 && !listed(rules.latin_allow, lower))
            words.insert(std::move(lower));
          continue;
        }
        const std::string_view stem = strip_suffix(token, rules.suffixes);
        // Both forms are tested because a stop word that happens to end in a listed suffix would
        // be cut to a stem the list does not contain.
        if (text::count_chars(stem) >= 2 && !is_generic(token) && !is_generic(stem)) {
          words.emplace(stem);
        }
      }
    }
  }
  return {words.begin(), words.end()};
}

// Terms come back in the order first met, without repeats. The last token is flagged as such
// because particle stripping takes the position into account.
std::vector<std::string> unsupported_terms(std::string_view sentence, std::string_view evidence,
                                           std::string_view evidence_jamo,
                                           const storage::CheckRules& rules) {
  const std::vector<std::string> tokens = text::word_runs(sentence);
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::optional<std::string> candidate =
        unsupported_candidate(tokens[i], i + 1 == tokens.size(), evidence, evidence_jamo, rules);
    if (candidate && !listed(terms, *candidate)) terms.push_back(std::move(*candidate));
  }
  return terms;
}

// Folds the sentence and rebuilds the word list on every call; for many sentences, call
// specific_words once and pass its result to is_specific_fold.
bool is_specific_sentence(std::string_view sentence, const std::vector<std::string>& tokens,
                          const std::vector<std::string>& keywords,
                          const storage::CheckRules& rules) {
  return is_specific_fold(text::fold_for_compare(sentence), tokens,
                          specific_words(keywords, rules));
}

// Expects `folded` and `words` already folded. One ASCII digit anywhere is enough, before either
// list is read.
bool is_specific_fold(std::string_view folded, const std::vector<std::string>& tokens,
                      const std::vector<std::string>& words) {
  if (std::any_of(folded.begin(), folded.end(), is_ascii_digit)) return true;
  auto in_folded = [folded](const std::string& word) { return contains(folded, word); };
  return std::any_of(words.begin(), words.end(), in_folded) ||
         std::any_of(tokens.begin(), tokens.end(), in_folded);
}

std::vector<std::string> specific_words(const std::vector<std::string>& keywords,
                                        const storage::CheckRules& rules) {
  std::vector<std::string> words;
  for (const std::vector<std::string>* list : {&rules.date_words, &keywords}) {
    for (const std::string& word : *list) {
      std::string fold = text::fold_for_compare(word);
      // An empty entry would make every sentence specific, so words that fold to nothing are
      // dropped.
      if (!fold.empty()) words.push_back(std::move(fold));
    }
  }
  return words;
}

std::vector<std::string> keywords_used(std::string_view text,
                                       const std::vector<std::string>& keywords) {
  return keywords_in_fold(text::fold_for_compare(text), keywords);
}

// Matches on the folded form but returns each keyword as written, in list order.
std::vector<std::string> keywords_in_fold(std::string_view folded,
                                          const std::vector<std::string>& keywords) {
  std::vector<std::string> used;
  for (const std::string& keyword : keywords) {
    const std::string fold = text::fold_for_compare(keyword);
    if (!fold.empty() && contains(folded, fold)) used.push_back(keyword);
  }
  return used;
}

// Returns the labels named by a sentence that is not specific, ends in a listed ending and
// contains at least one label; otherwise nothing, never an empty list.
std::optional<std::vector<std::string>> trait_label_only(std::string_view sentence, bool specific,
                                                         const storage::CheckRules& rules) {
  if (specific) return std::nullopt;
  const std::vector<std::string> words = text::split_words(sentence);
  if (words.empty()) return std::nullopt;
  const std::string& last = words.back();
  const auto& endings = rules.trait_label_only.endings;
  if (std::none_of(endings.begin(), endings.end(), [&last](const std::string& ending) {
        // Every word ends with the empty string, so an empty ending in the rules is passed over.
        return !ending.empty() && last.ends_with(ending);
      })) {
    return std::nullopt;
  }
  const std::string folded = text::fold_for_compare(sentence);
  std::vector<std::string> labels;
  for (const std::string& label : rules.trait_label_only.labels) {
    const std::string fold = text::fold_for_compare(label);
    if (!fold.empty() && contains(folded, fold)) labels.push_back(label);
  }
  if (labels.empty()) return std::nullopt;
  return labels;
}

}  // namespace mireudam::ai::checks
