// UTF-8 text helpers: reading characters (forwards, backwards, a whole text as code points),
// validity, lossy decoding of file bytes, Unicode white-space trimming, counting and cutting by
// characters (Unicode scalar values, never by bytes), and the removal of the spaces that teachers'
// texts carry. Invalid input never fails: an invalid sequence stands for one U+FFFD per maximal
// subpart, as a lossy decoder reads it. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mireudam::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t value = 0;      // the scalar value, or U+FFFD when the bytes are invalid
  std::size_t length = 0;  // bytes it took: 1 to 4; for invalid bytes, the maximal subpart
  bool valid = false;
};

// The decoding of a character that does not start with an ASCII byte; decode_utf8_at's slow path.
Utf8Char decode_utf8_multibyte(std::string_view text, std::size_t pos);

// Reads the character that starts at byte `pos` (pos < text.size()). ASCII is read here, so that
// callers that walk a text character by character pay no call for it.
inline Utf8Char decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  return decode_utf8_multibyte(text, pos);
}
// The character that ends at byte `pos` (0 < pos <= text.size(), on a character boundary).
Utf8Char char_before(std::string_view text, std::size_t pos);
// The byte length of the character that starts at `pos` (pos < text.size()).
inline std::size_t char_length_at(std::string_view text, std::size_t pos) {
  return decode_utf8_at(text, pos).length;
}
// The characters of `text` in order, each invalid sequence as one U+FFFD per maximal subpart.
std::u32string to_code_points(std::string_view text);
// Appends the UTF-8 form of `c` (a surrogate or a value beyond U+10FFFF appends U+FFFD).
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view bytes);
// `bytes` with every invalid sequence replaced by U+FFFD (one per maximal subpart).
std::string to_utf8_lossy(std::string_view bytes);
// `bytes` without a leading EF BB BF; unchanged when there is none.
std::string_view strip_utf8_bom(std::string_view bytes);
// How a text file is read: a leading byte-order mark dropped, then decoded lossily.
std::string decode_text_file(std::string_view bytes);

// True for the characters with the Unicode White_Space property (TAB to CR, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c);
// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
// Whether `text` is white space only (trim_white_space gives nothing); reads up to the first
// character that is not.
bool is_blank(std::string_view text);
// `text` without Unicode white space at its end only.
std::string_view trim_white_space_end(std::string_view text);
// `text` without the characters for which `is_trimmed` holds at either end; a byte that is not
// valid UTF-8 is never trimmed.
std::string_view trim_chars_if(std::string_view text, bool (*is_trimmed)(char32_t));

// The number of characters (scalar values) in `text`.
std::size_t count_chars(std::string_view text);
// The longest start of `text` with at most `max_chars` characters; never splits a character.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);

// `text` without any space, tab, line feed, carriage return, no-break space (U+00A0) or
// ideographic space (U+3000); every other character stays, in order.
std::string strip_spaces(std::string_view text);

}  // namespace mireudam::text
