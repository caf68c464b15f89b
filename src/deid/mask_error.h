// MaskError: why a masking call returned no text. Either a rule error (a term list that could not
// be compiled, too many placeholders, "빈 입력") or the left-over list: the pieces of masked text
// in which a name was still found. Pieces are real names; they go to the teacher's sentence only
// and never into a log. Value type.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mireudam::deid {

struct MaskError {
  enum class Kind { kRule, kLeftOver };

  Kind kind = Kind::kRule;
  std::string message;              // kRule: the sentence
  std::vector<std::string> pieces;  // kLeftOver: in text order, repeats included
  std::size_t count = 0;            // kLeftOver: pieces.size()

  static MaskError rule(std::string message) {
    MaskError error;
    error.message = std::move(message);
    return error;
  }
  static MaskError left_over(std::vector<std::string> pieces) {
    MaskError error;
    error.kind = Kind::kLeftOver;
    error.count = pieces.size();
    error.pieces = std::move(pieces);
    return error;
  }

  bool operator==(const MaskError&) const = default;
};

}  // namespace mireudam::deid
