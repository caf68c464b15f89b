/*
 * Measures text lines by the characters that carry content. One walk collects boxes of short
 * Hangul words in the upper part of the page, the other the indices of lines with enough counted
 * characters; neither changes the lines.
 */
#include "scan/fields/word_walks.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

// Spaces, punctuation and single Hangul letters outside the syllable block do not count, so a line
// of dashes or brackets scores 0.
bool counts_as_text(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF10 && c <= 0xFF19);
}

std::size_t line_characters(const TextLine& line) {
  std::size_t count = 0;
  for (const ocr::OcrWord& word : line.words) count += text_characters(word.text);
  return count;
}

}  // namespace

std::size_t text_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char32_t c : text::to_code_points(text)) count += counts_as_text(c) ? 1 : 0;
  return count;
}

std::vector<ocr::Box> short_top_words(const std::vector<TextLine>& lines, float page_height) {
  std::vector<ocr::Box> boxes;
  for (const TextLine& line : lines) {
    for (const ocr::OcrWord& word : line.words) {
      const std::size_t syllables = text::to_code_points(hangul_only(word.text)).size();
      // A word with no Hangul has an empty key and is dropped by the lower bound. On a page 1000
      // high its top must be above 300.
      if (syllables >= 1 && syllables <= 3 && word.y < 0.3f * page_height) {
        boxes.push_back({word.x, word.y, word.w, word.h});
      }
    }
  }
  return boxes;
}

std::vector<std::size_t> next_text_line(const std::vector<TextLine>& lines, std::size_t first,
                                        std::size_t end) {
  std::vector<std::size_t> indices;
  for (std::size_t i = first; i < std::min(end, lines.size()); ++i) {
    // Four counted characters are needed, so a line with only a three-syllable name is left out.
    if (line_characters(lines[i]) > 3) indices.push_back(i);
  }
  return indices;
}

}  // namespace mireudam::scan
