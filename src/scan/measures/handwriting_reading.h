// Reading the handwriting of a page's name and number boxes: the handwritten part of a field that
// holds a printed label beside the writing, the ink on either side, the ways a student may write
// their number, and the recogniser's scores for every candidate student turned into shares (the
// natural logarithm of each student's probability). Pure, apart from the recogniser it is given;
// any thread (the recogniser is shared read-only).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/material_class.h"
#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/measures/layout_measures.h"
#include "util/result.h"

namespace mireudam::scan {

// Half-size rows [from, to) of a field, as both the background and the ink count use them.
struct FieldRows {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

struct HandwritingReading {
  std::optional<std::vector<double>> names;    // one share per candidate; none without name crops
  std::optional<std::vector<double>> numbers;  // none without a number crop
  bool operator==(const HandwritingReading&) const = default;
};

// The part of `field` beside its printed labels (words centred strictly inside whose Hangul key
// is one of `recurring`) on the side holding more ink (the right on a tie), measured on `half`,
// the page's half-size gray copy; none when there is no such label, no ink, or the part is under
// a quarter of the field's width.
std::optional<ocr::Box> handwriting_area(const ocr::Box& field,
                                         const std::vector<ocr::OcrWord>& words,
                                         const std::set<std::string>& recurring,
                                         const ocr::GrayPicture& half);

// The half-size pixels between page x `left` + 6 and `right` − 6 in `rows` that are darker than
// `background` − 45, leaving out those whose page point lies in one of `words` (edges included).
std::uint64_t ink_count(const ocr::GrayPicture& half, float left, float right, FieldRows rows,
                        std::int32_t background, const std::vector<ocr::OcrWord>& words);

// The ways of writing a student's number (10307, 1307, 1-3-7, 1-3-07, 1 3 7, 1037, 7, 07 for
// grade 1, class 3, number 7), sorted by bytes, each once.
std::vector<std::string> number_texts(const domain::ScanRosterRow& student);

// One recognition per name crop with the students' names, one for the number crop with every
// student's number texts; the first failure of the recogniser is passed on unchanged.
Result<HandwritingReading> read_handwriting(const handocr::HandwritingModel& model,
                                            const CropHolder& crops,
                                            const std::vector<domain::ScanRosterRow>& students);

// Name scores combined position by position by their larger value (a NaN never wins), number
// shares from each student's best text (−∞ for none), both through log_softmax_scores.
HandwritingReading handwriting_shares(
    const std::vector<std::vector<double>>& name_scores,
    const std::optional<std::vector<std::vector<double>>>& number_scores);

}  // namespace mireudam::scan
