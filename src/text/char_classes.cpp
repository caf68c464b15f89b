/*
 * Classifies and lower-cases characters, with ICU as the source of the Unicode properties. The
 * functions that take one character settle ASCII by comparison and Hangul syllables by range
 * first, so only the remaining characters reach ICU. Lower-casing beyond those goes through
 * UTF-16, which ICU works on, and back to UTF-8.
 */
#include "text/char_classes.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>

namespace mireudam::text {

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 lowers A to Z; '@' becomes 0x60 and '[' becomes 0x7B, both just outside a to
  // z.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (is_hangul_syllable(c)) return true;
  return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (is_hangul_syllable(c)) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
  if (is_hangul_syllable(c)) return true;
  if (u_isUAlphabetic(static_cast<UChar32>(c)) != 0) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  // Unlike is_numeric, this leaves out the category No, so ² is numeric but does not continue a
  // word.
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_ENCLOSING_MARK || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_CONNECTOR_PUNCTUATION;
}

bool is_mark(char32_t c) {
  if (c < 0x80 || is_hangul_syllable(c)) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_ENCLOSING_MARK;
}

char32_t simple_case_fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  if (is_hangul_syllable(c)) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::size_t append_full_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return 1;
  }
  if (is_hangul_syllable(c)) {
    text::append_utf8(out, c);
    return 1;
  }
  std::array<UChar, 2> source{};
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source.data(), source_length, static_cast<UChar32>(c));
  std::array<UChar, 8> lowered{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                      source.data(), source_length, "", &status);
  // On failure, or when the mapping does not fit the buffer, the character is kept unchanged and
  // counts as one.
  if (U_FAILURE(status) || length > static_cast<int32_t>(lowered.size())) {
    text::append_utf8(out, c);
    return 1;
  }
  std::size_t count = 0;
  // Counts code points, not UTF-16 units: U+0130 lowers to i and U+0307, so 2 is returned.
  for (int32_t i = 0; i < length;) {
    UChar32 lower = 0;
    U16_NEXT_UNSAFE(lowered.data(), i, lower);
    text::append_utf8(out, static_cast<char32_t>(lower));
    ++count;
  }
  return count;
}

std::string full_lower(std::string_view text) {
  // The text is mapped as a whole because context matters: a capital sigma ending a word becomes ς
  // here, but σ in append_full_lower.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace mireudam::text
