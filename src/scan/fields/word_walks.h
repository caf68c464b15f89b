// Two walks over a page's text lines for the page field scan: the short Hangul words near the
// top (a name written there) and the lines that hold real text. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/fields/text_lines.h"

namespace mireudam::scan {

// The characters of `text` that are ASCII letters or digits, Hangul syllables or full-width
// digits.
std::size_t text_characters(std::string_view text);

// The boxes of the words, line by line, whose Hangul key has 1 to 3 syllables and whose top lies
// above 0.3 × `page_height`.
std::vector<ocr::Box> short_top_words(const std::vector<TextLine>& lines, float page_height);

// The indices in [first, end) (clamped to the lines) whose line holds more than 3 ASCII letters
// or digits, Hangul syllables or full-width digits, in order.
std::vector<std::size_t> next_text_line(const std::vector<TextLine>& lines, std::size_t first,
                                        std::size_t end);

}  // namespace mireudam::scan
