// Unicode normalisation forms C and D of UTF-8 text (ICU's normaliser). Invalid UTF-8 is read as
// U+FFFD. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::text {

// Canonical composition: a Hangul syllable written as conjoining jamo becomes the syllable.
std::string to_nfc(std::string_view text);

// Canonical decomposition: a Hangul syllable becomes its two or three conjoining jamo.
std::string to_nfd(std::string_view text);

}  // namespace mireudam::text
