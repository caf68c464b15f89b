// Literal multi-pattern search for the masking steps and the left-over check: every term of one
// roster's lists compiled into one database, searched once over a case-folded copy of a text.
//
// The copy keeps the letters, digits and combining marks of the text (and any other character
// that case folding changes), each mapped by simple case folding, with the byte span of each in
// the text. A term is found where its folded characters stand next to each other in the copy; a
// hit is then checked against the text itself: for a separated term nothing but separators (white
// space, '.', '-', '_', U+00B7, U+2027, U+30FB, U+FF65) may stand between its characters, for an
// adjacent term nothing at all. The hits are exactly the matches of normalized_separated_term_pattern (or of
// escape_term) searched without case in the normalised text. The copy of the folded form keeps
// the letters and digits of fold_normalized's copy, so its hits are the matches of the escaped
// folded terms searched in that copy.
//
// A LiteralSet is immutable once built; const calls may run concurrently (each thread has its own
// scratch space).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::deid {

enum class TermSpacing : std::uint8_t { kSeparated, kAdjacent };

struct LiteralTerm {
  std::uint32_t group = 0;  // the caller's list; below LiteralSet::kMaxGroups
  std::string text;         // a folded term (or a term searched without case)
  TermSpacing spacing = TermSpacing::kSeparated;
};

// One occurrence: the byte span in the text searched, and the span of its folded characters in
// the copy searched (what a search on the folded copy itself reports).
struct LiteralHit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t copy_start = 0;
  std::size_t copy_end = 0;
};

// The hits of each group, ordered by position, the longest first at one position.
struct LiteralHits {
  std::vector<std::vector<LiteralHit>> groups;
  // The text searched held nothing but ASCII and Hangul syllables.
  bool plain = false;

  // The first hit of `group` that starts at or after byte `from` (in the text searched): the
  // leftmost, and the longest there.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::size_t group,
                                                          std::size_t from) const;
  bool any(std::size_t group) const { return group < groups.size() && !groups[group].empty(); }
};

// One piece of a text replaced: bytes [start, end) became `length` bytes.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t length = 0;
};

// Moves the hits of every group through `edits` (in order of position, not overlapping): a hit
// that overlaps a replaced piece is dropped, the others shift with the text.
void apply_edits(LiteralHits& hits, const std::vector<TextEdit>& edits);

// Which copy a group is searched in.
enum class CopyForm : std::uint8_t {
  kText,    // the characters of the normalised text itself, spans checked for separators
  kFolded,  // the letters and digits of fold_normalized's copy (full lower case), unchecked
};

class LiteralSet {
 public:
  static constexpr std::uint32_t kMaxGroups = 16;

  // The database of `terms`; `forms` gives the copy of each group (missing entries: kText).
  // Terms with a character that no copy keeps (a separator, punctuation) cannot be searched
  // this way: their group is left out (served() is false for it). None, with the engine's
  // reason in `error`, when the database cannot be compiled; an empty set when no term is left.
  static std::optional<LiteralSet> build(const std::vector<LiteralTerm>& terms,
                                         const std::vector<CopyForm>& forms, std::string& error);

  // True when every term of `group` is in the database (a group without terms is served).
  bool served(std::uint32_t group) const {
    return group < kMaxGroups && (unserved_ & (1u << group)) == 0;
  }

  // The size of the compiled database in bytes (0 without terms).
  std::size_t database_bytes() const;

  // The hits of every group in `normalized` (a normalised text). None when the engine fails
  // (scratch space, a scan error); the reason goes into `error`.
  std::optional<LiteralHits> scan(std::string_view normalized, std::string& error) const;
  // The same for a text of ASCII and Hangul syllables alone whose gap words (text::plain_gaps)
  // the caller has already.
  std::optional<LiteralHits> scan_plain_text(std::string_view text,
                                             const std::vector<std::uint64_t>& gaps,
                                             std::string& error) const;
  // The same for any text when it holds nothing but ASCII and Hangul syllables (normalising
  // leaves such a text as it is); none, with `plain` false, for any other text.
  std::optional<LiteralHits> scan_if_plain(std::string_view text, bool& plain,
                                           std::string& error) const;

 private:
  std::optional<LiteralHits> scan_text(std::string_view normalized, bool plain_only, bool& plain,
                                       std::string& error,
                                       const std::vector<std::uint64_t>* known_gaps = nullptr) const;
  // scan_text's road for a text of ASCII and Hangul syllables alone, `gaps` from
  // text::plain_gaps; false (the reason in `error`) when the engine fails.
  bool scan_plain(std::string_view text, const std::vector<std::uint64_t>& gaps,
                  LiteralHits& hits, std::string& error) const;
  struct Shared;
  std::shared_ptr<const Shared> shared_;
  std::uint32_t unserved_ = 0;
};

namespace detail {
// Test seam: false makes every caller take the regular-expression road (the road the literal
// search replaces), to compare the two.
void set_literal_search_enabled(bool enabled);
bool literal_search_enabled();
}  // namespace detail

}  // namespace mireudam::deid
