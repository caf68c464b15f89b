/*
 * Brings texts into comparable forms and counts what they share. fold_for_compare leaves only
 * letters and digits, shingles_of_fold slides a four-character window over that fold, and the
 * resulting ShingleSet keeps each piece as a number or, when it does not pack, as text.
 * ShingleSet::shared_with merges two sorted sets, while ShingleOverlap builds one hash table from
 * several sets and probes it with each further one. Pieces may be added in whatever order, but
 * finish must run before a set of several pieces is compared, because the merges rely on sorted
 * lists without repeats.
 */
#include "text/text_compare.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::text {
namespace {

enum class RunClass { kOther, kHangul, kLetter, kDigit };

RunClass run_class(char32_t c) {
  if (text::is_hangul_syllable(c)) return RunClass::kHangul;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return RunClass::kLetter;
  if (c >= '0' && c <= '9') return RunClass::kDigit;
  return RunClass::kOther;
}

bool is_word_break(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u00A0':
    case U'\u2028':
    case U'\u2029':
    case U'\u3000':
      return true;
    default:
      return false;
  }
}

// `piece` without non-alphanumeric characters at either end.
std::string_view trim_to_alphanumeric(std::string_view piece) {
  std::size_t start = 0;
  while (start < piece.size()) {
    const text::Utf8Char c = text::decode_utf8_at(piece, start);
    if (text::is_alphanumeric(c.value)) break;
    start += c.length;
  }
  // Moves past each alphanumeric character found, so marks inside a word stay: "(a-b)" gives
  // "a-b". With no such character start has reached the size and the result is empty.
  std::size_t end = start;
  for (std::size_t pos = start; pos < piece.size();) {
    const text::Utf8Char c = text::decode_utf8_at(piece, pos);
    pos += c.length;
    if (text::is_alphanumeric(c.value)) end = pos;
  }
  return piece.substr(start, end - start);
}

}  // namespace

std::string fold_for_compare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char byte = text[pos];
    if (static_cast<unsigned char>(byte) < 0x80) {
      // ASCII: letters and digits are its only alphanumeric characters.
      if (byte >= 'A' && byte <= 'Z') {
        out.push_back(static_cast<char>(byte - 'A' + 'a'));
      } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
        out.push_back(byte);
      }
      ++pos;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_hangul_syllable(c.value)) {
      out.append(text.substr(pos, c.length));  // a syllable is its own lower case
    } else if (text::is_alphanumeric(c.value)) {
      // A full lower-case mapping may be several characters long, so the fold can hold more
      // characters than were read.
      text::append_full_lower(out, c.value);
    }
    pos += c.length;
  }
  return out;
}

std::vector<std::string> word_runs(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  RunClass previous = RunClass::kOther;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    const RunClass kind = run_class(c.value);
    // kOther is also the starting class, so leading marks close nothing, and the emptiness test
    // below keeps a change out of kOther from adding an empty token.
    if (kind != previous) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes it ready for the next run.
      current.clear();
    }
    if (kind != RunClass::kOther) current.append(text.substr(pos, c.length));
    previous = kind;
    pos += c.length;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::string decompose_jamo(std::string_view text) {
  std::string out;
  // A syllable takes three bytes and becomes at most three jamo of three bytes each, hence three
  // times the size.
  out.reserve(text.size() * 3);
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_hangul_syllable(c.value)) {
      out.append(text.substr(pos, c.length));
    } else {
      const text::HangulParts parts = text::hangul_parts(c.value);
      // The parts are offsets into the jamo blocks: 한 (U+D55C) has initial 18, medial 0 and final
      // 4, which give U+1112, U+1161 and U+11AB. U+11A7 itself lies one before the first final
      // consonant, so real finals count from 1.
      text::append_utf8(out, U'\u1100' + parts.initial);
      text::append_utf8(out, U'\u1161' + parts.medial);
      if (parts.final_consonant != text::kNoFinalConsonant) {
        text::append_utf8(out, U'\u11A7' + parts.final_consonant);
      }
    }
    pos += c.length;
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t piece_start = 0;
  auto close_piece = [&](std::size_t piece_end) {
    const std::string_view word =
        trim_to_alphanumeric(text.substr(piece_start, piece_end - piece_start));
    if (!word.empty()) words.emplace_back(word);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (is_word_break(c.value)) {
      close_piece(pos);
      piece_start = pos + c.length;
    }
    pos += c.length;
  }
  // The last piece has no break after it and must be closed here.
  close_piece(text.size());
  return words;
}

namespace {

constexpr std::size_t kShingleChars = 4;

// A character packs into 16 bits of a piece's number: U+0001..U+FFFF.
bool packs(char32_t c) { return c != 0 && c <= 0xFFFF; }

// The characters of a piece as one number, the first in the highest bits; fewer than four leave
// the top 16-bit places zero, which no packed character is, so pieces of different lengths never
// meet. None for a character outside U+0001..U+FFFF or a piece of more than four.
std::optional<std::uint64_t> packed_piece(const char32_t* chars, std::size_t count) {
  if (count == 0 || count > kShingleChars) return std::nullopt;
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!packs(chars[i])) return std::nullopt;
    // "ab" becomes 0x00610062: each step moves the earlier characters up 16 bits, and four of them
    // fill the 64 bits exactly.
    packed = (packed << 16) | chars[i];
  }
  return packed;
}

template <class T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The numbers are merged without a branch on their order: which of two sorted lists moves next
// is unpredictable, and the merge is the inner loop of every text comparison of a class.
std::size_t count_shared(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::size_t shared = 0;
  std::size_t x = 0;
  std::size_t y = 0;
  while (x < a.size() && y < b.size()) {
    const std::uint64_t left = a[x];
    const std::uint64_t right = b[y];
    // Each comparison adds 0 or 1. The smaller side moves on, and equal values move both: for {2,
    // 5} and {5, 7} the first round advances x alone, the second counts 5 and advances both, and x
    // is then at its end.
    shared += left == right;
    x += left <= right;
    y += right <= left;
  }
  return shared;
}

std::size_t count_shared(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t shared = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++shared;
      ++x;
      ++y;
    }
  }
  return shared;
}

}  // namespace

ShingleSet::ShingleSet(std::initializer_list<std::string> pieces)
    : ShingleSet(std::vector<std::string>(pieces)) {}

ShingleSet::ShingleSet(std::vector<std::string> pieces) {
  for (const std::string& piece : pieces) add(piece);
  finish();
}

// Only appends; the order and uniqueness of the lists are restored by finish. An empty piece, a
// fifth character, U+0000, a character above U+FFFF or invalid UTF-8 sends the piece to texts_
// with its bytes unchanged.
void ShingleSet::add(std::string_view piece) {
  char32_t chars[kShingleChars];
  std::size_t count = 0;
  bool packable = true;
  for (std::size_t pos = 0; pos < piece.size() && packable;) {
    const text::Utf8Char c = text::decode_utf8_at(piece, pos);
    pos += c.length;
    // Checked before the store, so a fifth character ends the loop instead of being written past
    // the array.
    packable = c.valid && count < kShingleChars;
    if (packable) chars[count++] = c.value;
  }
  const std::optional<std::uint64_t> packed = packable ? packed_piece(chars, count) : std::nullopt;
  if (packed) {
    packed_.push_back(*packed);
  } else {
    texts_.emplace_back(piece);
  }
}

void ShingleSet::finish() {
  sort_unique(packed_);
  sort_unique(texts_);
}

std::size_t ShingleSet::shared_with(const ShingleSet& other) const {
  // The piece alone decides which list holds it, so equal pieces are in the same list of both sets
  // and the two counts can be added.
  return count_shared(packed_, other.packed_) + count_shared(texts_, other.texts_);
}

namespace {

std::size_t slot_of(std::uint64_t key, std::size_t mask) {
  // The multiplication spreads the key's low bits upwards and the shift brings higher bits of the
  // product under the mask, so that keys differing in a single character tend to land in different
  // slots.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 29) & mask;
}

}  // namespace

ShingleOverlap::ShingleOverlap(std::vector<const ShingleSet*> sets) : sets_(std::move(sets)) {
  // Every (piece, set) pair, grouped by piece; a set holds each piece once.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    for (std::uint64_t key : sets_[i]->packed_)
      pairs.emplace_back(key, static_cast<std::uint32_t>(i));
    any_texts_ = any_texts_ || !sets_[i]->texts_.empty();
  }
  std::sort(pairs.begin(), pairs.end());
  // The capacity stays a power of two, so that masking wraps an index, and at least twice the
  // number of pairs: 9 pairs give 32 slots. At least half the slots therefore stay free, and a
  // probe for an absent piece ends at one of them.
  std::size_t capacity = 16;
  while (capacity < 2 * pairs.size()) capacity *= 2;
  mask_ = capacity - 1;
  keys_.assign(capacity, 0);
  std::vector<std::uint32_t> count(capacity, 0);
  for (const auto& [key, owner] : pairs) {
    std::size_t slot = slot_of(key, mask_);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask_;
    keys_[slot] = key;
    ++count[slot];
  }
  // Running totals turn the counts into ranges: counts 0, 2, 1 give 0, 0, 2, 3, so slot 1 owns
  // entries 0 and 1. The extra last element closes the final slot's range.
  first_.assign(capacity + 1, 0);
  for (std::size_t slot = 0; slot < capacity; ++slot) first_[slot + 1] = first_[slot] + count[slot];
  owners_.resize(pairs.size());
  // A write position for each slot, starting at its range's beginning; first_ itself must stay
  // unchanged for the look-ups.
  std::vector<std::uint32_t> filled(first_.begin(), first_.end() - 1);
  for (const auto& [key, owner] : pairs) {
    // Each key was placed by the pass above, so this probe finds it without testing for a free
    // slot.
    std::size_t slot = slot_of(key, mask_);
    while (keys_[slot] != key) slot = (slot + 1) & mask_;
    owners_[filled[slot]++] = owner;
  }
}

void ShingleOverlap::shared_with(const ShingleSet& other, std::vector<std::size_t>& shared) const {
  shared.assign(sets_.size(), 0);
  for (std::uint64_t key : other.packed_) {
    std::size_t slot = slot_of(key, mask_);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask_;
    // Reaching a free slot proves that none of the sets holds this piece.
    if (keys_[slot] == 0) continue;
    for (std::uint32_t k = first_[slot]; k < first_[slot + 1]; ++k) ++shared[owners_[k]];
  }
  // Pieces that do not pack are not in the table and are counted by one merge per set, which is
  // skipped when either side has none.
  if (!any_texts_ || other.texts_.empty()) return;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    shared[i] += count_shared(sets_[i]->texts_, other.texts_);
  }
}

ShingleSet char_ngram_set(std::string_view text) {
  return shingles_of_fold(fold_for_compare(text));
}

ShingleSet shingles_of_fold(std::string_view folded) {
  ShingleSet set;
  // One pass with a window of the last four characters: their packed number (the oldest in the
  // highest bits, as packed_piece gives it), where each starts, and how many of them do not pack.
  std::array<std::size_t, kShingleChars> starts{};
  std::array<bool, kShingleChars> unpackable{};
  std::size_t unpackable_count = 0;
  std::uint64_t window = 0;
  std::size_t count = 0;
  set.packed_.reserve(folded.size() / 3 + 1);
  for (std::size_t pos = 0; pos < folded.size();) {
    const text::Utf8Char c = text::decode_utf8_at(folded, pos);
    const std::size_t slot = count % kShingleChars;
    // The slot still describes the character leaving the window, so its flag is taken off before
    // being overwritten.
    if (count >= kShingleChars) unpackable_count -= unpackable[slot];
    starts[slot] = pos;
    unpackable[slot] = !c.valid || !packs(c.value);
    unpackable_count += unpackable[slot];
    // The shift drops the oldest character's 16 bits. The mask keeps a value above U+FFFF from
    // spilling into its neighbours; such a window is not stored as a number, since
    // unpackable_count is then above zero.
    window = (window << 16) | (c.value & 0xFFFF);
    pos += c.length;
    // "abcde" passes this point twice, at d with the window "abcd" and at e with "bcde".
    if (++count < kShingleChars) continue;
    if (unpackable_count == 0) {
      set.packed_.push_back(window);
    } else {
      // count has already moved on, so it names the slot to be overwritten next: after five
      // characters that is slot 1, where the second one starts.
      const std::size_t first = starts[count % kShingleChars];  // the oldest of the window
      set.texts_.emplace_back(folded.substr(first, pos - first));
    }
  }
  if (count == 0) return set;
  if (count < kShingleChars) {
    // A single piece is already sorted and unique, so finish is not needed.
    set.add(folded);
    return set;
  }
  set.finish();
  return set;
}

std::optional<std::string> first_word(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  return words.front();
}

std::optional<std::string> last_word(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  return words.back();
}

}  // namespace mireudam::text
