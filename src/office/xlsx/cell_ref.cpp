/*
 * Converts between spreadsheet references and numbers, and reduces header texts to a form that can
 * be compared. parse_cell_ref splits a reference at its first digit and leaves the letters to
 * column_number, whose inverse is column_letters.
 */
#include "office/xlsx/internal/cell_ref.h"

#include "office/internal/number_text.h"
#include "text/utf8.h"

namespace mireudam::office {

std::optional<std::uint32_t> column_number(std::string_view text) {
  text = text::trim_white_space(text);
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28. Three letters at most
    // keep the value far from overflow.
    value = value * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  return value;
}

std::string column_letters(std::uint32_t n) {
  std::string letters;
  while (n > 0) {
    // Taking 1 off first makes up for the missing zero: 28 gives "B" and leaves 1, which gives
    // "A", so "AB"; 52 gives "AZ".
    const std::uint32_t rest = (n - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rest));
    n = (n - 1) / 26;
  }
  return letters;
}

std::optional<CellRef> parse_cell_ref(std::string_view text) {
  // The usual plain form, one to three letters and then digits only, read without the copy.
  std::size_t letters = 0;
  // Counting up to a fourth letter is enough to see that the run is too long for the plain form.
  while (letters < text.size() && letters < 4 &&
         ((text[letters] >= 'A' && text[letters] <= 'Z') ||
          (text[letters] >= 'a' && text[letters] <= 'z'))) {
    ++letters;
  }
  if (letters >= 1 && letters <= 3 && letters < text.size() &&
      text.find_first_not_of("0123456789", letters) == std::string_view::npos) {
    const auto col = column_number(text.substr(0, letters));
    const auto row = parse_u32(text.substr(letters), false);
    if (!col || !row || *row == 0) return std::nullopt;
    return CellRef{*col, *row};
  }
  // The slower way drops every "$" wherever it stands, so " $B$12 " is read as "B12".
  std::string plain;
  for (char c : text::trim_white_space(text)) {
    if (c != '$') plain += c;
  }
  const std::size_t digit = plain.find_first_of("0123456789");
  if (digit == std::string::npos) return std::nullopt;
  const auto col = column_number(std::string_view(plain).substr(0, digit));
  const auto row = parse_u32(std::string_view(plain).substr(digit), false);
  if (!col || !row || *row == 0) return std::nullopt;
  return CellRef{*col, *row};
}

std::string header_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 7, "_x000D_") == 0 || text.compare(at, 7, "_x000d_") == 0) {
      at += 7;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    // Bytes that are not valid UTF-8 are kept, so damaged texts still differ by them. "Unit
    // _x000D_ Price" becomes "UnitPrice"; letter case stays.
    if (!c.valid || !text::is_unicode_white_space(c.value)) key.append(text.substr(at, c.length));
    at += c.length;
  }
  return key;
}

}  // namespace mireudam::office
