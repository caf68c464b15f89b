/*
 * Finds the value boxes beside name and number labels on a page that was read at several turns.
 * Each reading becomes a candidate, the label layout picks the turn, and the boxes found on the
 * page turned that way are mapped back to its own pixels.
 */
#include "scan/fields/form_value_boxes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/name_boxes.h"
#include "ocr/ocr_reading.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

std::vector<ocr::OcrWord> words_of(const ocr::OcrReading& reading) {
  std::vector<ocr::OcrWord> words;
  for (const ocr::OcrLine& line : reading.lines) {
    words.insert(words.end(), line.words.begin(), line.words.end());
  }
  return words;
}

}  // namespace

std::vector<ocr::Box> form_value_boxes(const ocr::RgbPicture& page,
                                       const std::vector<ocr::TurnReading>& readings) {
  std::vector<OrientationCandidate> candidates;
  for (const ocr::TurnReading& reading : readings) {
    std::vector<ocr::OcrWord> words = words_of(reading.reading);
    // The label search keeps precomposed syllables only, so decomposed Hangul would leave it
    // nothing to match.
    for (ocr::OcrWord& word : words) word.text = text::to_nfc(word.text);
    candidates.push_back({std::move(words), reading.turn, ocr::reading_score(reading.reading)});
  }
  const std::optional<std::uint8_t> turn = score_label_layout(candidates);
  if (!turn) return {};
  // The search cannot miss, because the turn was taken from one of these candidates.
  const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const OrientationCandidate& c) { return c.orientation == *turn; });
  // An odd quarter turn swaps the sides: a 2000 × 3000 page is searched as 3000 × 2000.
  const bool across = *turn % 2 == 1;
  const auto width = static_cast<float>(across ? page.height : page.width);
  const auto height = static_cast<float>(across ? page.width : page.height);
  std::vector<ocr::Box> boxes;
  for (const ValueBox& box :
       label_value_boxes(chosen->words, half_gray_turned(page, *turn), width, height)) {
    if (box.kind != LabelKind::Name && box.kind != LabelKind::Number) continue;
    boxes.push_back(ocr::box_to_page(box.box, 0, *turn, page.width, page.height));
  }
  return boxes;
}

}  // namespace mireudam::scan
