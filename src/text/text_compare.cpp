#include "text/text_compare.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::text {
namespace {

enum class RunClass { kOther, kHangul, kLetter, kDigit };

RunClass run_class(char32_t c) {
  if (text::is_hangul_syllable(c)) return RunClass::kHangul;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return RunClass::kLetter;
  if (c >= '0' && c <= '9') return RunClass::kDigit;
  return RunClass::kOther;
}

bool is_word_break(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u00A0':
    case U'\u2028':
    case U'\u2029':
    case U'\u3000':
      return true;
    default:
      return false;
  }
}

// `piece` without non-alphanumeric characters at either end.
std::string_view trim_to_alphanumeric(std::string_view piece) {
  std::size_t start = 0;
  while (start < piece.size()) {
    const text::Utf8Char c = text::decode_utf8_at(piece, start);
    if (text::is_alphanumeric(c.value)) break;
    start += c.length;
  }
  std::size_t end = start;
  for (std::size_t pos = start; pos < piece.size();) {
    const text::Utf8Char c = text::decode_utf8_at(piece, pos);
    pos += c.length;
    if (text::is_alphanumeric(c.value)) end = pos;
  }
  return piece.substr(start, end - start);
}

}  // namespace

std::string fold_for_compare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    pos += c.length;
    if (text::is_alphanumeric(c.value)) text::append_full_lower(out, c.value);
  }
  return out;
}

std::vector<std::string> word_runs(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  RunClass previous = RunClass::kOther;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    const RunClass kind = run_class(c.value);
    if (kind != previous) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    }
    if (kind != RunClass::kOther) current.append(text.substr(pos, c.length));
    previous = kind;
    pos += c.length;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::string decompose_jamo(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_hangul_syllable(c.value)) {
      out.append(text.substr(pos, c.length));
    } else {
      const text::HangulParts parts = text::hangul_parts(c.value);
      text::append_utf8(out, U'\u1100' + parts.initial);
      text::append_utf8(out, U'\u1161' + parts.medial);
      if (parts.final_consonant != text::kNoFinalConsonant) {
        text::append_utf8(out, U'\u11A7' + parts.final_consonant);
      }
    }
    pos += c.length;
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t piece_start = 0;
  auto close_piece = [&](std::size_t piece_end) {
    const std::string_view word =
        trim_to_alphanumeric(text.substr(piece_start, piece_end - piece_start));
    if (!word.empty()) words.emplace_back(word);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (is_word_break(c.value)) {
      close_piece(pos);
      piece_start = pos + c.length;
    }
    pos += c.length;
  }
  close_piece(text.size());
  return words;
}

ShingleSet::ShingleSet(std::initializer_list<std::string> pieces)
    : ShingleSet(std::vector<std::string>(pieces)) {}

ShingleSet::ShingleSet(std::vector<std::string> pieces) {
  pieces_.reserve(pieces.size());
  for (std::string& piece : pieces) {
    const std::size_t hash = std::hash<std::string_view>{}(piece);
    pieces_.push_back({hash, std::move(piece)});
  }
  std::sort(pieces_.begin(), pieces_.end());
  pieces_.erase(std::unique(pieces_.begin(), pieces_.end()), pieces_.end());
}

std::size_t ShingleSet::shared_with(const ShingleSet& other) const {
  std::size_t shared = 0;
  auto a = pieces_.begin();
  auto b = other.pieces_.begin();
  while (a != pieces_.end() && b != other.pieces_.end()) {
    if (a->hash < b->hash) {
      ++a;
      continue;
    }
    if (a->hash > b->hash) {
      ++b;
      continue;
    }
    const int order = a->text.compare(b->text);
    if (order < 0) {
      ++a;
    } else if (order > 0) {
      ++b;
    } else {
      ++shared;
      ++a;
      ++b;
    }
  }
  return shared;
}

ShingleSet char_ngram_set(std::string_view text) {
  const std::string folded = fold_for_compare(text);
  // Byte offsets of the characters of the fold (always valid UTF-8), plus its end.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < folded.size(); pos += text::decode_utf8_at(folded, pos).length) {
    starts.push_back(pos);
  }
  if (starts.empty()) return {};
  if (starts.size() < 4) return ShingleSet({folded});
  starts.push_back(folded.size());
  std::vector<std::string> pieces;
  pieces.reserve(starts.size() - 4);
  for (std::size_t i = 0; i + 4 < starts.size(); ++i) {
    pieces.push_back(folded.substr(starts[i], starts[i + 4] - starts[i]));
  }
  return ShingleSet(std::move(pieces));
}

std::optional<std::string> first_word(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  return words.front();
}

std::optional<std::string> last_word(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  return words.back();
}

}  // namespace mireudam::text
