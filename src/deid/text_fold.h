// The form in which de-identification compares texts: normalised text (format characters,
// variation selectors, Hangul fillers and the scrub's own marker characters removed, every space
// separator turned into one ASCII space, then NFC), and the folded comparison copy that keeps only
// letters and digits in lower case, with a map back into the normalised text. Every position that
// de-identification reports is a byte offset into the normalised text. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::deid {

// Removes \p{Cf}, U+FE00-FE0F, U+E0100-E01EF, U+115F, U+1160, U+3164, U+FFA0, U+E000 and U+E001;
// replaces each \p{Zs} by " " (runs are kept, tabs and line breaks stay); applies NFC (not NFKC:
// full-width forms, compatibility jamo and circled characters stay). Invalid UTF-8 becomes U+FFFD.
std::string normalize_for_masking(std::string_view text);
// The same; when `text` holds nothing but ASCII and Hangul syllables (it is then its own
// normalised form), its gap words from text::plain_gaps go into `plain_gaps` and `plain` is set.
std::string normalize_for_masking(std::string_view text, std::vector<std::uint64_t>& plain_gaps,
                                  bool& plain);

struct FoldedText {
  // The letters and digits of the normalised text, each replaced by its full lower-case mapping.
  std::string folded;
  // One entry per character of `folded`: the byte offset in the normalised text of the character
  // it came from (equal entries where one character lowered into several).
  std::vector<std::uint64_t> offsets;
};

// Folds `text`; its offsets point into normalize_for_masking(text).
FoldedText fold_for_match(std::string_view text);
// Folds a text that is already normalised (offsets into `normalized` itself).
FoldedText fold_normalized(std::string_view normalized);
// fold_normalized(normalized).folded alone, without the offsets (a lookup key).
std::string fold_normalized_key(std::string_view normalized);

// The span of the normalised text that folded characters first..last (character indices into
// `folded`, first <= last < offsets.size()) came from: from the source of the first up to the end
// of the source of the last, separators between them included.
std::pair<std::size_t, std::size_t> folded_span(const FoldedText& folded,
                                                std::string_view normalized, std::size_t first,
                                                std::size_t last);

}  // namespace mireudam::deid
