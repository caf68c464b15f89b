// The printed field labels of a form (이름, 번호, 반, 연락처 …): the built-in vocabulary of 27
// words in four kinds, and whether a text is one of them, exactly or with one misread letter part.
// Pure functions over constant tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mireudam::scan {

enum class LabelKind : std::uint8_t { Name = 0, Number = 1, ClassInfo = 2, Private = 3 };

struct LabelWord {
  std::string_view word;
  LabelKind kind;
};

// The vocabulary in its search order: the kinds in order, then each kind's words.
std::span<const LabelWord> label_vocabulary();

struct LabelMatch {
  std::string_view label;  // the vocabulary word, not the text
  LabelKind kind = LabelKind::Name;
  bool bare = false;   // "번" or "반" with no bracket or colon in the text
  bool fuzzy = false;  // matched within a jamo distance, not exactly

  bool operator==(const LabelMatch&) const = default;
};

// The label that `text` (one to three OCR words joined) is; none when it is none.
std::optional<LabelMatch> match_label_word(std::string_view text);

}  // namespace mireudam::scan
