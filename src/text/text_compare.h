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
#include <cstdint>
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
// A piece of 1 to 4 characters, all in U+0001..U+FFFF (every shingle of Korean or Latin text),
// is held as one 64-bit number, 16 bits a character, so the merge compares numbers; any other
// piece is held as its text. Either way a piece is held exactly and the counts are exact.
class ShingleSet {
 public:
  ShingleSet() = default;
  ShingleSet(std::initializer_list<std::string> pieces);
  explicit ShingleSet(std::vector<std::string> pieces);

  std::size_t size() const { return packed_.size() + texts_.size(); }
  bool empty() const { return packed_.empty() && texts_.empty(); }
  // How many pieces this set and `other` both hold.
  std::size_t shared_with(const ShingleSet& other) const;

  bool operator==(const ShingleSet&) const = default;

 private:
  friend ShingleSet shingles_of_fold(std::string_view folded);
  friend class ShingleOverlap;
  void add(std::string_view piece);
  void finish();  // sorts and drops repeats

  std::vector<std::uint64_t> packed_;  // sorted, unique
  std::vector<std::string> texts_;     // sorted, unique; pieces that do not pack
};

// How many pieces each of a few sets shares with one other set, for many other sets in turn: the
// few sets' pieces go into one table, so each other set costs one look-up per piece instead of
// one merge per set. Counts equal ShingleSet::shared_with. Holds pointers to the sets, which
// must outlive it; const calls may run concurrently.
class ShingleOverlap {
 public:
  explicit ShingleOverlap(std::vector<const ShingleSet*> sets);

  // shared[i] = sets[i]->shared_with(other); `shared` is resized to the number of sets.
  void shared_with(const ShingleSet& other, std::vector<std::size_t>& shared) const;

 private:
  std::vector<const ShingleSet*> sets_;
  // Open addressing on the packed pieces (0 marks a free slot: no packed piece is 0); slot k
  // names the sets holding its piece as owners_[first_[k]] up to owners_[first_[k + 1]].
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> owners_;
  std::size_t mask_ = 0;
  bool any_texts_ = false;  // some set holds a piece that does not pack
};

// The 4-character windows of the folded text; a fold of 1 to 3 characters is its own one
// element; an empty fold gives the empty set.
ShingleSet char_ngram_set(std::string_view text);
// The same set for a text that is already fold_for_compare's output, for a caller that needs
// the fold as well: char_ngram_set(t) == shingles_of_fold(fold_for_compare(t)).
ShingleSet shingles_of_fold(std::string_view folded);

}  // namespace mireudam::text
