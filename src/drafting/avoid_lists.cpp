/*
 * Collects wording that a student's text should avoid: phrases, opening words, closing words and
 * trait orders already used in the student's earlier sentences or by classmates.
 * compute_avoid_lists reduces each source to sets, merges them into shared tallies and ranks the
 * result. maskable_classmate_texts filters out classmates whose sentences can't be masked, and
 * mask_avoid_lists masks finished lists, dropping entries that fail. write_avoid_lists puts the
 * lists into a JSON object under "avoid".
 */
#include "drafting/internal/avoid_lists.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "base/log.h"
#include "deid/request_masking.h"
#include "drafting/checks/internal/class_report_blocks.h"
#include "drafting/internal/pipeline_text.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

constexpr std::string_view kTarget = "mireudam::drafting::avoid";
constexpr std::size_t kMaxPhrases = 60;
constexpr std::size_t kMaxWords = 20;
constexpr std::size_t kMaxTraitOrders = 10;
// A classmate adds 1 to a word and the student's own earlier text adds 1000, so an own word ranks
// above one shared by 999 classmates.
constexpr std::uint64_t kOwnWeight = 1000;

// The count is a weighted number of sources, not of uses. The second field is the shared counter's
// value when the word first appeared, and it breaks ties.
struct WordCount {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
};

// The tallies of one computation, with the one first-appearance counter they share.
struct Tallies {
  std::unordered_map<std::string, checks::PhraseTally> phrases;
  std::unordered_map<std::string, WordCount> first_words;
  std::unordered_map<std::string, WordCount> last_words;
  std::uint64_t counter = 0;
};

// What one source adds, each set in byte order.
struct SourceSets {
  std::set<std::string> phrases;
  std::set<std::string> first_words;
  std::set<std::string> last_words;
};

// The input is a set, so one source adds its weight once per word however often it repeats it.
// try_emplace leaves a known word's first appearance alone, and the counter advances for known
// words too, so its values show order but not how many distinct words there are.
void merge_words(const std::set<std::string>& words, std::uint64_t weight,
                 std::unordered_map<std::string, WordCount>& tally, std::uint64_t& counter) {
  for (const std::string& word : words) {
    auto [entry, added] = tally.try_emplace(word, WordCount{0, counter});
    (void)added;
    entry->second.count += weight;
    ++counter;
  }
}

// For phrases, the student's own use sets a flag and leaves the count alone, so the count is the
// number of classmates who used the phrase. First and last words have no such flag and express
// ownership through the weight.
void merge(const SourceSets& sets, bool own, Tallies& tallies) {
  for (const std::string& phrase : sets.phrases) {
    auto [entry, added] = tallies.phrases.try_emplace(phrase);
    if (added) entry->second.order = tallies.counter;
    if (own) {
      entry->second.own = true;
    } else {
      ++entry->second.count;
    }
    ++tallies.counter;
  }
  const std::uint64_t weight = own ? kOwnWeight : 1;
  merge_words(sets.first_words, weight, tallies.first_words, tallies.counter);
  merge_words(sets.last_words, weight, tallies.last_words, tallies.counter);
}

// Gathers the opening words, closing words and phrases of one source. The `passes` test is a
// parameter because own and classmate texts are filtered by different rules.
template <class Passes>
SourceSets source_sets(const std::vector<std::string>& sentences, const std::string& folded_own,
                       const Passes& passes) {
  SourceSets sets;
  for (const std::string& sentence : sentences) {
    const std::vector<std::string> words = text::split_words(sentence);
    if (words.empty()) continue;
    for (const auto& [word, set] : {std::pair{text::first_word(words), &sets.first_words},
                                    std::pair{text::last_word(words), &sets.last_words}}) {
      if (text::count_chars(*word) >= 2 && passes(*word)) set->insert(*word);
    }
    // Takes every run of 2 to 4 neighbouring words: a five-word sentence offers 4 + 3 + 2 = 9
    // candidates.
    for (std::size_t n = 2; n <= 4; ++n) {
      // Written as i + n <= size because size - n would wrap around for a sentence with fewer than
      // n words.
      for (std::size_t i = 0; i + n <= words.size(); ++i) {
        std::string phrase = words[i];
        for (std::size_t k = i + 1; k < i + n; ++k) phrase += " " + words[k];
        // The joining spaces count too: "ab cd" has 5 characters and is dropped, "ab cde" has 6
        // and stays.
        if (text::count_chars(phrase) < 6) continue;
        // Wording found in the student's own evidence stays off the list, so the student's own
        // facts can still be written. A phrase that folds to nothing is skipped here as well,
        // since an empty string is found in every text.
        if (folded_own.find(text::fold_for_compare(phrase)) != std::string::npos) continue;
        if (passes(phrase)) sets.phrases.insert(std::move(phrase));
      }
    }
  }
  return sets;
}

// Ranks phrases by score, then shorter first, then earlier appearance, and accepts them greedily.
std::vector<std::string> select_phrases(const Tallies& tallies, const storage::CheckRules& rules) {
  std::vector<checks::PhraseEntry> entries = checks::class_phrase_entries(tallies.phrases, rules);
  std::sort(entries.begin(), entries.end(),
            [](const checks::PhraseEntry& a, const checks::PhraseEntry& b) {
              if (a.score != b.score) return a.score > b.score;
              const std::size_t ca = text::count_chars(a.phrase);
              const std::size_t cb = text::count_chars(b.phrase);
              if (ca != cb) return ca < cb;
              return a.order < b.order;
            });
  std::vector<std::string> accepted;
  std::vector<std::string> accepted_folded;
  for (const checks::PhraseEntry& entry : entries) {
    // The cap counts accepted phrases only; those skipped for overlapping don't use up a place.
    if (accepted.size() == kMaxPhrases) break;
    const std::string folded = text::fold_for_compare(entry.phrase);
    // Checks containment both ways on folded text. Once "a b c" is accepted, both "b c" and "a b c
    // d" are dropped, so the better-ranked phrase stands for the whole group.
    const bool overlaps = std::any_of(
        accepted_folded.begin(), accepted_folded.end(), [&folded](const std::string& other) {
          return other.find(folded) != std::string::npos || folded.find(other) != std::string::npos;
        });
    if (overlaps) continue;
    accepted.push_back(entry.phrase);
    accepted_folded.push_back(folded);
  }
  return accepted;
}

std::vector<std::string> top_counted_keys(const std::unordered_map<std::string, WordCount>& tally) {
  std::vector<std::pair<std::string, WordCount>> entries(tally.begin(), tally.end());
  // Each word in a tally has its own first-appearance value, so no two entries tie completely and
  // the hash map's iteration order can't affect the result.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.second.first < b.second.first;
  });
  std::vector<std::string> words;
  for (std::size_t i = 0; i < entries.size() && i < kMaxWords; ++i) words.push_back(entries[i].first);
  return words;
}

void push_distinct(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

// Masks each classmate's sentences as a trial and keeps the classmate only if that works. The
// masked text is thrown away: kept entries are the originals, so whatever is built from them still
// needs masking.
std::vector<ClassmateText> maskable_classmate_texts(const std::vector<ClassmateText>& classmates,
                                                    const deid::StudentMaskTerms& terms) {
  std::vector<ClassmateText> kept;
  for (const ClassmateText& entry : classmates) {
    // A classmate without sentences has nothing to mask and is kept, so the tokens of that entry
    // still serve as filter terms.
    if (!entry.sentences.empty()) {
      std::string joined;
      for (const std::string& sentence : entry.sentences) {
        if (!joined.empty()) joined += "\n";
        joined += sentence;
      }
      // All sentences are masked as one text, so a single failure removes the whole classmate.
      if (!deid::mask_text_for_request(joined, terms)) {
        log::warn(kTarget, "다른 학생의 글에서 이름을 가리지 못해 피할 표현에서 뺐습니다",
                  {{"student_id", entry.student_id}});
        continue;
      }
    }
    kept.push_back(entry);
  }
  return kept;
}

std::string own_evidence_text(const std::vector<EvidenceNote>& notes,
                              const std::vector<std::string>& keywords) {
  // The views point into the notes and keywords, which outlive the join below, so no field is
  // copied twice.
  std::vector<std::string_view> parts;
  for (const EvidenceNote& note : notes) {
    parts.push_back(note.activity);
    parts.push_back(note.observation);
    for (const auto* field : {&note.quote, &note.artifact, &note.role}) {
      if (*field) parts.push_back(**field);
    }
    if (note.change) {
      parts.push_back(note.change->before);
      parts.push_back(note.change->after);
    }
    parts.insert(parts.end(), note.trait_tags.begin(), note.trait_tags.end());
  }
  parts.insert(parts.end(), keywords.begin(), keywords.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n";
    out += parts[i];
  }
  return out;
}

AvoidLists compute_avoid_lists(const std::vector<std::string>& own_previous,
                               const std::vector<ClassmateText>& classmates,
                               const std::string& own_evidence,
                               const std::vector<std::string>& trait_orders,
                               const storage::CheckRules& rules) {
  const std::string folded_own = text::fold_for_compare(own_evidence);
  // Tokens of all classmates are pooled, so wording from one classmate is also rejected when it
  // contains another classmate's token. The set removes tokens that several classmates share.
  std::set<std::string> distinct_terms;
  for (const ClassmateText& classmate : classmates) {
    for (const std::string& token : classmate.tokens) {
      if (text::count_chars(token) >= 2) distinct_terms.insert(token);
    }
  }
  const std::vector<std::string> terms(distinct_terms.begin(), distinct_terms.end());
  const WordCoverage coverage{rules.suffixes, rules.suffixes, rules.generic, folded_own};

  Tallies tallies;
  // The student's own sentences are merged first and so get the lowest counter values, which win
  // ties. They pass only if all their words are covered by the rules or the student's evidence,
  // whereas classmates' wording passes if it contains none of the pooled tokens.
  merge(source_sets(own_previous, folded_own,
                    [&coverage](std::string_view t) { return all_words_covered(coverage, t); }),
        true, tallies);
  for (const ClassmateText& classmate : classmates) {
    merge(source_sets(classmate.sentences, folded_own,
                      [&terms](std::string_view t) { return !contains_any_term(terms, t); }),
          false, tallies);
  }

  AvoidLists lists;
  lists.phrases = select_phrases(tallies, rules);
  lists.openers = top_counted_keys(tallies.first_words);
  lists.closers = top_counted_keys(tallies.last_words);
  for (const std::string& order : trait_orders) {
    // The cap is tested against distinct orders, so repeated ones don't use up the ten places.
    if (lists.trait_orders.size() == kMaxTraitOrders) break;
    push_distinct(lists.trait_orders, order);
  }
  return lists;
}

// Flattens the four lists into one, masks them together and splits the result again by position.
// `parts` and `targets` must name the lists in the same order, or entries would land in the wrong
// list.
AvoidLists mask_avoid_lists(const AvoidLists& lists, const deid::StudentMaskTerms& terms) {
  const std::array<const std::vector<std::string>*, 4> parts{&lists.phrases, &lists.openers,
                                                             &lists.closers, &lists.trait_orders};
  std::vector<std::string> all;
  for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
  AvoidLists out;
  if (all.empty()) return out;

  std::vector<std::optional<std::string>> masked(all.size());
  // Results are matched to entries by index, so an answer with a different number of texts can't
  // be used and is handled like a failure.
  if (auto whole = deid::mask_texts_for_request(all, terms);
      whole && whole->texts.size() == all.size()) {
    for (std::size_t i = 0; i < all.size(); ++i) masked[i] = std::move(whole->texts[i]);
  } else {
    std::size_t dropped = 0;
    // Masks entry by entry after the joint call fails, so one unmaskable entry costs only itself.
    // Its slot stays empty and is skipped below.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (auto one = deid::mask_text_for_request(all[i], terms)) {
        masked[i] = std::move(one->text);
      } else {
        ++dropped;
      }
    }
    log::warn(kTarget, "피할 표현 일부의 이름을 가리지 못해 목록에서 뺐습니다",
              {{"dropped", dropped}});
  }

  const std::array<std::vector<std::string>*, 4> targets{&out.phrases, &out.openers, &out.closers,
                                                         &out.trait_orders};
  std::size_t index = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // The index runs on across the lists: with 3 phrases and 2 openers, the openers are entries 3
    // and 4.
    for (std::size_t i = 0; i < parts[p]->size(); ++i, ++index) {
      // Two different entries can become equal once names are masked, so repetitions are removed
      // again here.
      if (masked[index]) push_distinct(*targets[p], std::move(*masked[index]));
    }
  }
  return out;
}

void write_avoid_lists(nlohmann::ordered_json& object, const AvoidLists& lists) {
  object["avoid"] = nlohmann::ordered_json{{"phrases", lists.phrases},
                                           {"openers", lists.openers},
                                           {"closers", lists.closers},
                                           {"traitOrders", lists.trait_orders}};
}

}  // namespace mireudam::ai::pipeline
