// The NEIS length of a record text: the character and byte counts that NEIS checks a section's
// limits against. A character below U+0080 weighs one byte, every other character three (emoji
// included), and a CR LF pair is one line break of one byte. Every length figure the program
// shows or enforces comes from here. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace mireudam::lint {

struct NeisLength {
  std::uint64_t chars = 0;  // code points, a CR LF pair counted once
  std::uint64_t bytes = 0;

  bool operator==(const NeisLength&) const = default;
};

// Measures `text` unchanged (no trimming, no normalisation) in one pass without allocating.
// Invalid UTF-8 counts as the page sees it after lossy decoding: each maximal invalid sequence
// is one U+FFFD, one character of three bytes.
NeisLength neis_length(std::string_view text);

}  // namespace mireudam::lint
