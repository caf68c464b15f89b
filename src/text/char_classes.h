// The character classes that de-identification compares texts by: Unicode Alphabetic, the numeric
// categories (Nd, Nl, No), White_Space, the Hangul syllable block (text/hangul.h), and the full
// lower-case mapping of one character. Backed by the program's Unicode library, whose headers stay
// in the implementation. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::text {

bool is_alphabetic(char32_t c);
// General category Nd, Nl or No: ASCII and full-width digits, superscripts, circled numbers.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
inline bool is_white_space(char32_t c) { return text::is_unicode_white_space(c); }
// A character that continues a word for whole-word matching: letters (Alphabetic), marks
// (Mn, Mc, Me), decimal digits (Nd) and connector punctuation such as "_" (Pc).
bool is_word_char(char32_t c);

// Appends the full lower-case mapping of `c` (one to three characters, root locale) and returns
// how many characters it appended.
std::size_t append_full_lower(std::string& out, char32_t c);
// The full lower-case form of a whole text (root locale).
std::string full_lower(std::string_view text);
// General category Mn, Mc or Me: the combining marks.
bool is_mark(char32_t c);
// The simple case folding of `c` (one character for one, no Turkic special case): two characters
// fold alike exactly when a case-insensitive comparison takes them for the same letter.
char32_t simple_case_fold(char32_t c);

}  // namespace mireudam::text
