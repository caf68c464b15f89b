/*
 * Cuts a text into sentences in one forward walk over its decoded characters, remembering only the
 * byte where the open sentence began. Each closed piece is trimmed, dropped when empty and copied
 * out as valid UTF-8.
 */
#include "text/sentence_split.h"

#include "text/utf8.h"

namespace mireudam::text {
namespace {

bool is_break_mark(char32_t c) { return c == U'.' || c == U'?' || c == U'!' || c == U'\u3002'; }

// `text` without record white space at either end.
std::string_view trim_record_space(std::string_view text) {
  return text::trim_chars_if(text, is_record_space);
}

void close_sentence(std::string_view piece, std::vector<std::string>& sentences) {
  const std::string_view sentence = trim_record_space(piece);
  if (!sentence.empty()) sentences.push_back(text::to_utf8_lossy(sentence));
}

}  // namespace

bool is_record_space(char32_t c) {
  return (c >= U'\t' && c <= U'\r') || c == U' ' || c == U'\u00A0' || c == U'\u2028' ||
         c == U'\u2029' || c == U'\u3000';
}

std::vector<std::string> split_record_sentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::size_t start = 0;  // byte where the current sentence began
  std::size_t pos = 0;
  while (pos < text.size()) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    const std::size_t next = pos + c.length;
    // For CR LF the LF closes a piece of no bytes, which close_sentence drops, so the pair ends
    // one sentence.
    if (c.valid && (c.value == U'\n' || c.value == U'\r')) {
      close_sentence(text.substr(start, pos - start), sentences);
      start = next;
    } else if (c.valid && is_break_mark(c.value)) {
      // The size test comes first, as past the last byte there is no character to decode.
      const bool closes =
          next == text.size() || is_record_space(text::decode_utf8_at(text, next).value);
      if (closes) {
        close_sentence(text.substr(start, next - start), sentences);
        start = next;
      }
    }
    pos = next;
  }
  // Keeps a tail that has no closing mark.
  close_sentence(text.substr(start), sentences);
  return sentences;
}

}  // namespace mireudam::text
