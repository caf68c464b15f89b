#include "deid/text_fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/plain_text.h"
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

// True when a Hangul syllable starts at `pos`.
bool hangul_syllable_at(std::string_view text, std::size_t pos) {
  if (text.size() - pos < 3) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  return text::hangul_syllable_bytes(bytes);
}

// Dashes, quotes, the middle dot, ellipsis and other punctuation of U+2010-2027 and U+2030-205E:
// neither removed nor turned into a space, and in NFC, combining with nothing.
bool is_plain_punctuation(char32_t c) {
  return c == 0x00B7 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E);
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

namespace {

// normalize_for_masking of a text that is not of ASCII and Hangul syllables alone.
std::string normalize_other(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A text of ASCII, Hangul syllables and the punctuation of is_plain_punctuation alone is in NFC
  // already: every such character is a starter that no following character of it composes with.
  bool plain = true;
  for (std::size_t pos = 0; pos < text.size();) {
    // No ASCII character is removed or replaced, nor is any Hangul syllable.
    if (const std::size_t run_end = text::plain_run_end(text, pos); run_end > pos) {
      out.append(text.substr(pos, run_end - pos));
      pos = run_end;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (c.valid && is_plain_punctuation(c.value)) {
      out.append(text.substr(pos, c.length));
      pos += c.length;
      continue;
    }
    plain = false;
    if (!c.valid) {
      text::append_utf8(out, text::kReplacementCharacter);
    } else if (is_removed(c.value)) {
      // dropped
    } else if (is_space_separator(c.value)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  if (plain) return out;
  return compose_nfc(std::move(out));
}

}  // namespace

std::string normalize_for_masking(std::string_view text) {
  if (text::plain_run_end(text, 0) == text.size()) return std::string(text);
  return normalize_other(text);
}

std::string normalize_for_masking(std::string_view text, std::vector<std::uint64_t>& plain_gaps,
                                  bool& plain) {
  plain = text::plain_gaps(text, plain_gaps);
  if (plain) return std::string(text);
  return normalize_other(text);
}

namespace {

// The fold of fold_normalized into `folded`, each character's offset added by `offset(pos, n)`
// (n characters of `folded` came from the character at byte pos).
template <class Offset>
void fold_into(std::string_view normalized, std::string& folded, Offset offset) {
  for (std::size_t pos = 0; pos < normalized.size();) {
    // ASCII and Hangul syllables, nearly every character of a school's texts, fold in place.
    const auto byte = static_cast<unsigned char>(normalized[pos]);
    if (hangul_syllable_at(normalized, pos)) {
      folded.append(normalized.substr(pos, 3));
      offset(pos, 1);
      pos += 3;
      continue;
    }
    if (byte < 0x80) {
      const auto lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
        folded.push_back(lower);
        offset(pos, 1);
      }
      ++pos;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(normalized, pos);
    if (text::is_hangul_syllable(c.value)) {
      folded.append(normalized.substr(pos, c.length));
      offset(pos, 1);
    } else if (text::is_alphanumeric(c.value)) {
      const std::size_t added = text::append_full_lower(folded, c.value);
      offset(pos, added);
    }
    pos += c.length;
  }
}

}  // namespace

FoldedText fold_normalized(std::string_view normalized) {
  FoldedText result;
  result.folded.reserve(normalized.size());
  result.offsets.reserve(normalized.size() / 2);
  fold_into(normalized, result.folded, [&](std::size_t pos, std::size_t count) {
    result.offsets.insert(result.offsets.end(), count, pos);
  });
  return result;
}

std::string fold_normalized_key(std::string_view normalized) {
  std::string folded;
  folded.reserve(normalized.size());
  fold_into(normalized, folded, [](std::size_t, std::size_t) {});
  return folded;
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
