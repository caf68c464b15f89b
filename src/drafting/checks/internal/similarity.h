// How much texts repeat one another and themselves: the Jaccard overlap of two shingle sets, the
// longest run of characters two texts share, and the finding on sentences of one draft that open
// or close with the same word. Sentence numbers are 1-based positions in the list handed in.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text_compare.h"

namespace mireudam::ai::checks {

// |a ∩ b| / |a ∪ b|; 0 when both are empty.
double jaccard(const text::ShingleSet& a, const text::ShingleSet& b);

// The same value from the sizes of two sets and how many pieces they share, for a caller that
// counted the shared pieces itself.
double jaccard_of_counts(std::size_t a, std::size_t b, std::size_t shared);

// The length in characters of the longest stretch both texts contain; 0 when either is empty.
// Time grows with the product of the lengths, memory with the length of `b`.
std::size_t longest_common_run(std::string_view a, std::string_view b);

enum class WordPlace { kFirst, kLast };

struct StructureGroup {
  std::string word;
  std::vector<std::uint32_t> sentences;  // ascending

  bool operator==(const StructureGroup&) const = default;
};

// The sentences grouped by their first or last word (split_words), in order of first appearance;
// a sentence without words, or whose word has fewer than 2 characters, joins no group.
std::vector<StructureGroup> sentence_structure_keys(const std::vector<std::string>& sentences,
                                                    WordPlace place);

struct RepeatedStructure {
  std::string message;
  std::vector<std::string> terms;  // the repeated words, each once, opening words first

  bool operator==(const RepeatedStructure&) const = default;
};

// The finding on opening words shared by 2 or more sentences and closing words shared by 3 or
// more, or nothing when there is none.
std::optional<RepeatedStructure> repeated_structure(const std::vector<std::string>& sentences);

}  // namespace mireudam::ai::checks
