// Runs of ASCII and Hangul syllables, found sixteen bytes at a time. Nearly every text a school
// writes holds nothing else, and such a text needs no decoding, normalising or case folding
// beyond ASCII's: the masking checks for it first and takes the short road when it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mireudam::text {

// The three bytes at `p` (all three readable) encode a Hangul syllable: EA B0 80 up to ED 9E A3.
inline bool hangul_syllable_bytes(const unsigned char* p) {
  if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
  switch (p[0]) {
    case 0xEA:
      return p[1] >= 0xB0;
    case 0xEB:
    case 0xEC:
      return true;
    case 0xED:
      return p[1] < 0x9E || (p[1] == 0x9E && p[2] <= 0xA3);
    default:
      return false;
  }
}

// The end of the run from `pos` on of ASCII characters and Hangul syllables (U+AC00 to U+D7A3 in
// valid UTF-8): the start of the first other character, or the text's size.
std::size_t plain_run_end(std::string_view text, std::size_t pos = 0);

// For a text of ASCII characters and Hangul syllables alone: true, with bit i of `gaps[w]` set
// when byte 64 w + i is an ASCII character that is no letter or digit (the bits past the text's
// end are clear). False, `gaps` unspecified, for any other text.
bool plain_gaps(std::string_view text, std::vector<std::uint64_t>& gaps);

namespace detail {
// Test seam: false keeps the checks at sixteen bytes at a time on a processor with AVX2, so that
// both widths can be compared with the walk.
void set_wide_blocks_enabled(bool enabled);
}  // namespace detail

}  // namespace mireudam::text
