// The common forms in which the draft checks compare texts: the folded comparison form (letters
// and digits only, lower case), word tokens cut where the script changes, words cut at white
// space, Hangul written as conjoining jamo, and the 4-character shingle set of a text. Invalid
// UTF-8 is read as U+FFFD, which is neither a letter nor a digit. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace mireudam::text {

// The characters of `text` that are Unicode Alphabetic or of category Nd, Nl or No, each replaced
// by its full lower-case mapping (root locale; U+0130 gives "i" and U+0307). No compatibility or
// width folding: a full-width Ａ becomes ａ, ① stays ①.
std::string fold_for_compare(std::string_view text);

// Runs of Hangul syllables, of ASCII letters and of ASCII digits, in text order; every other
// character only ends a run ("AI활용 3회!" gives AI, 활용, 3, 회). Never an empty token.
std::vector<std::string> word_runs(std::string_view text);

// Every Hangul syllable replaced by its leading consonant, vowel and (when it has one) final
// consonant as conjoining jamo (U+1100, U+1161, U+11A7 blocks); other characters unchanged.
std::string decompose_jamo(std::string_view text);

// The pieces of `text` between the white-space characters space, TAB, LF, VT, FF, CR, U+00A0,
// U+2028, U+2029 and U+3000, each without the characters at its ends that are neither letters nor
// digits (as fold_for_compare counts them); empty pieces are dropped.
std::vector<std::string> split_words(std::string_view text);

// The first (last) of a list of words, or none for an empty list.
std::optional<std::string> first_word(const std::vector<std::string>& words);
std::optional<std::string> last_word(const std::vector<std::string>& words);

// A set of shingles, kept sorted and without repeats so that two sets are compared in one merge.
// Each piece is ordered by a hash of its text first, so the merge compares the texts themselves
// only where the hashes agree; the counts are exact either way.
class ShingleSet {
 public:
  ShingleSet() = default;
  ShingleSet(std::initializer_list<std::string> pieces);
  explicit ShingleSet(std::vector<std::string> pieces);

  std::size_t size() const { return pieces_.size(); }
  bool empty() const { return pieces_.empty(); }
  // How many pieces this set and `other` both hold.
  std::size_t shared_with(const ShingleSet& other) const;

  bool operator==(const ShingleSet&) const = default;

 private:
  struct Piece {
    std::size_t hash = 0;
    std::string text;
    auto operator<=>(const Piece&) const = default;
  };
  std::vector<Piece> pieces_;  // sorted, unique
};

// The 4-character windows of the folded text; a fold of 1 to 3 characters is its own one
// element; an empty fold gives the empty set.
ShingleSet char_ngram_set(std::string_view text);

}  // namespace mireudam::text
