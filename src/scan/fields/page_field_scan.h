// The layout of one form page in its chosen orientation: its printed labels and the areas around
// them, ink blobs near the top, the texts and short words near the top, how much of the page the
// areas cover, and the name and number boxes holding the most ink. The scan session reads one
// per page and hides, stamps and reads what it names. Pure; any thread (the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/label_words.h"
#include "scan/fields/ruling_lines.h"
#include "scan/fields/value_areas.h"

namespace mireudam::scan {

struct PageFieldScan {
  std::vector<LabelHit> labels;         // the kept hits with their two flags
  std::vector<PageField> fields;        // merged and grown
  std::vector<std::string> top_texts;   // distinct, in order of first appearance
  std::vector<ocr::Box> top_word_boxes; // short Hangul words near the top
  RulingLines lines;
  std::optional<ValueBox> name_box;
  std::optional<ValueBox> alt_name_box;  // the best name box of the other place class
  std::optional<ValueBox> number_box;
  std::uint64_t presenter_boxes = 0;
  std::uint64_t top_blobs = 0;
  float width = 0;
  float height = 0;
  float field_coverage = 0;  // share of the page the fields cover
  bool has_student_label = false;
};

// `words` as read in the page's orientation, `gray` its half-size gray copy, `width` × `height`
// the page's size; `find_blobs` adds ink blobs near the top as "top blob" fields. Never fails.
PageFieldScan page_field_scan(const std::vector<ocr::OcrWord>& words, const ocr::GrayPicture& gray,
                              float width, float height, bool find_blobs);

// Every value box around the page's kept labels, presenter lines included (`ink` not measured):
// what the scan collects before it chooses.
std::vector<ValueBox> label_value_boxes(const std::vector<ocr::OcrWord>& words,
                                        const ocr::GrayPicture& gray, float width, float height);

// Fields in creation order, each merged into the first earlier one its closed box overlaps (the
// union box, the labels joined by "+", the larger growth allowances); a merged field is not
// tested again against the fields after it.
std::vector<PageField> merge_page_fields(std::vector<PageField> fields);

// The boxes of `kind` off presenter lines, most ink first (equal ink: creation order).
std::vector<ValueBox> fields_of_kind(const std::vector<ValueBox>& boxes, LabelKind kind);

}  // namespace mireudam::scan
