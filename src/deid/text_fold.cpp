#include "deid/text_fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

bool is_removed(char32_t c) {
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0xE0100 && c <= 0xE01EF) return true;
  switch (c) {
    case 0x115F:
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0xE000:
    case 0xE001:
      return true;
    default:
      return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
  }
}

bool is_space_separator(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string compose_nfc(std::string text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(text.size()));
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return text;
  return composed;
}

}  // namespace

std::string normalize_for_masking(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // no ASCII character is removed or replaced
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!c.valid) {
      text::append_utf8(out, text::kReplacementCharacter);
    } else if (text::is_hangul_syllable(c.value)) {
      out.append(text.substr(pos, c.length));
    } else if (is_removed(c.value)) {
      // dropped
    } else if (is_space_separator(c.value)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return compose_nfc(std::move(out));
}

FoldedText fold_normalized(std::string_view normalized) {
  FoldedText result;
  result.folded.reserve(normalized.size());
  result.offsets.reserve(normalized.size() / 2);
  for (std::size_t pos = 0; pos < normalized.size();) {
    // ASCII and Hangul syllables, nearly every character of a school's texts, fold in place.
    const auto byte = static_cast<unsigned char>(normalized[pos]);
    if (byte < 0x80) {
      const auto lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
        result.folded.push_back(lower);
        result.offsets.push_back(pos);
      }
      ++pos;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(normalized, pos);
    if (text::is_hangul_syllable(c.value)) {
      result.folded.append(normalized.substr(pos, c.length));
      result.offsets.push_back(pos);
    } else if (text::is_alphanumeric(c.value)) {
      const std::size_t added = text::append_full_lower(result.folded, c.value);
      result.offsets.insert(result.offsets.end(), added, pos);
    }
    pos += c.length;
  }
  return result;
}

FoldedText fold_for_match(std::string_view text) {
  return fold_normalized(normalize_for_masking(text));
}

std::pair<std::size_t, std::size_t> folded_span(const FoldedText& folded,
                                                std::string_view normalized, std::size_t first,
                                                std::size_t last) {
  const auto start = static_cast<std::size_t>(folded.offsets[first]);
  const auto last_start = static_cast<std::size_t>(folded.offsets[last]);
  return {start, last_start + text::char_length_at(normalized, last_start)};
}

}  // namespace mireudam::deid
