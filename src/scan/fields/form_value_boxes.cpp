#include "scan/fields/form_value_boxes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/name_boxes.h"
#include "ocr/ocr_reading.h"
#include "ocr/quarter_turns.h"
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
    for (ocr::OcrWord& word : words) word.text = text::to_nfc(word.text);
    candidates.push_back({std::move(words), reading.turn, ocr::reading_score(reading.reading)});
  }
  const std::optional<std::uint8_t> turn = score_label_layout(candidates);
  if (!turn) return {};
  const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const OrientationCandidate& c) { return c.orientation == *turn; });
  const ocr::RgbPicture turned = ocr::rotate_quarter_turns(page, *turn);
  const PageFieldScan scan =
      page_field_scan(chosen->words, half_gray_image(turned), static_cast<float>(turned.width),
                      static_cast<float>(turned.height), false);
  std::vector<ocr::Box> boxes;
  for (const std::optional<ValueBox>& box : {scan.name_box, scan.alt_name_box, scan.number_box}) {
    if (box) boxes.push_back(ocr::box_to_page(box->box, 0, *turn, page.width, page.height));
  }
  return boxes;
}

}  // namespace mireudam::scan
