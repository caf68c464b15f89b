// OCR words arranged in text lines, each ordered left to right, and the words inside a
// rectangle. Pure functions; any thread.
#pragma once

#include <functional>
#include <vector>

#include "ocr/ocr_types.h"

namespace mireudam::scan {

struct TextLine {
  std::vector<ocr::OcrWord> words;  // copies, ordered by x
};

// Lines in order of creation (top to bottom by the word that opened each): a word joins the
// first line whose running centre lies within half the larger height and none of whose words it
// overlaps by more than half the narrower width. Boxes that are not finite never crash it.
std::vector<TextLine> group_words_into_lines(const std::vector<ocr::OcrWord>& words);

// The words whose centre lies strictly inside the rectangle, in input order.
std::vector<std::reference_wrapper<const ocr::OcrWord>> boxes_in_rect(
    const std::vector<ocr::OcrWord>& words, const ocr::Box& rect);

}  // namespace mireudam::scan
