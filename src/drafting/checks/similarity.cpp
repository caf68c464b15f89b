/*
 * Compares texts by their shared shingles, by their longest common stretch of characters, and by
 * the words their sentences begin or end with. The first two turn a pair of texts into a number
 * and leave any limit to the caller. The third splits the sentences into words once, groups them
 * by first and then by last word, and words a Korean message from the groups that repeat often
 * enough. Nothing is kept between calls.
 */
#include "drafting/checks/internal/similarity.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

std::string numbers_text(const std::vector<std::uint32_t>& numbers) {
  return fmt::format("{}번", fmt::join(numbers, ", "));
}

using SentenceWords = std::vector<std::vector<std::string>>;

SentenceWords words_of(const std::vector<std::string>& sentences) {
  SentenceWords words;
  for (const std::string& sentence : sentences) words.push_back(text::split_words(sentence));
  return words;
}

// sentence_structure_keys over sentences already split into words.
std::vector<StructureGroup> structure_keys_of(const SentenceWords& sentences, WordPlace place) {
  // Groups stand in the order their word first appears; the map holds just an index into this
  // vector, as its own iteration order is unspecified.
  std::vector<StructureGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of_word;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const std::vector<std::string>& words = sentences[i];
    const std::optional<std::string> word =
        place == WordPlace::kFirst ? text::first_word(words) : text::last_word(words);
    // A skipped sentence still counts in the numbering: if sentence 2 has no usable word, a word
    // shared by its neighbours gives {1, 3}.
    if (!word || text::count_chars(*word) < 2) continue;
    const auto [found, added] = group_of_word.try_emplace(*word, groups.size());
    if (added) groups.push_back({*word, {}});
    groups[found->second].sentences.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return groups;
}

}  // namespace

double jaccard(const text::ShingleSet& a, const text::ShingleSet& b) {
  return jaccard_of_counts(a.size(), b.size(), a.shared_with(b));
}

// Shared items over the union, so 4 and 3 items with 2 shared give 2 / 5 = 0.4. The shared count
// must not exceed either size, or the unsigned subtraction no longer gives the union. Two empty
// sets would divide zero by zero, hence the early 0.
double jaccard_of_counts(std::size_t a, std::size_t b, std::size_t shared) {
  if (a == 0 && b == 0) return 0;
  return static_cast<double>(shared) / static_cast<double>(a + b - shared);
}

std::size_t longest_common_run(std::string_view a, std::string_view b) {
  const std::u32string left = text::to_code_points(a);
  const std::u32string right = text::to_code_points(b);
  if (left.empty() || right.empty()) return 0;
  std::vector<std::size_t> previous(right.size() + 1, 0);
  std::vector<std::size_t> row(right.size() + 1, 0);
  std::size_t longest = 0;
  for (char32_t c : left) {
    for (std::size_t j = 1; j <= right.size(); ++j) {
      // The cell holds the length of the common run ending at these two characters, which extends
      // the run one step back in both texts. "abcd" and "xbcy" reach 1 at b and 2 at c, then fall
      // to 0.
      row[j] = c == right[j - 1] ? previous[j - 1] + 1 : 0;
      longest = std::max(longest, row[j]);
    }
    // Two rows are enough because a cell looks back one row. The old values left in the other row
    // do no harm: cells from 1 up are overwritten and cell 0 stays 0.
    std::swap(previous, row);
  }
  return longest;
}

std::vector<StructureGroup> sentence_structure_keys(const std::vector<std::string>& sentences,
                                                    WordPlace place) {
  return structure_keys_of(words_of(sentences), place);
}

std::optional<RepeatedStructure> repeated_structure(const std::vector<std::string>& sentences) {
  // Each sentence is split once for both ends.
  const SentenceWords words = words_of(sentences);
  std::vector<std::string> parts;
  RepeatedStructure found;
  for (const StructureGroup& group : structure_keys_of(words, WordPlace::kFirst)) {
    if (group.sentences.size() < 2) continue;
    parts.push_back(fmt::format("시작 어절 「{}」({})", group.word, numbers_text(group.sentences)));
    found.terms.push_back(group.word);
  }
  for (const StructureGroup& group : structure_keys_of(words, WordPlace::kLast)) {
    // Endings need three sentences where beginnings need two. A word that qualifies at both ends
    // appears twice in the message but once in the terms.
    if (group.sentences.size() < 3) continue;
    parts.push_back(fmt::format("끝 어절 「{}」({})", group.word, numbers_text(group.sentences)));
    if (std::find(found.terms.begin(), found.terms.end(), group.word) == found.terms.end()) {
      found.terms.push_back(group.word);
    }
  }
  if (parts.empty()) return std::nullopt;
  found.message = fmt::format("문장 구조가 되풀이됩니다: {}. 문장의 시작과 끝을 다르게 쓰세요.",
                              fmt::join(parts, ", "));
  return found;
}

}  // namespace mireudam::ai::checks
