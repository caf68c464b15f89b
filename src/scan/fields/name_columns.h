// Columns of short Hangul words on a class sheet without a ruled table: the words stacked under
// each name label, and free columns whose left edges line up; and the words under each label for
// the scan session's own name search. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/page_field_scan.h"
#include "scan/rows/table_rows.h"

namespace mireudam::scan {

struct ColumnCandidate {
  ocr::OcrWord word;
  std::string hangul;  // the word's Hangul key
};

// The label columns (at least 2 cells) in hit order, then the free columns (at least 3 cells).
std::vector<std::vector<NameCell>> find_name_columns(const std::vector<LabelHit>& labels,
                                                     const std::vector<ocr::OcrWord>& words);

// The candidates stacked from `start` down into cells of up to 4 syllables, stopping at a gap of
// more than 6 × `reference` height; each cell padded by 0.35 × min(its height, `reference`).
std::vector<NameCell> stack_column_words(std::vector<ColumnCandidate> candidates, float start,
                                         float reference);

// For each kept label off presenter lines, in order, the page's words below it (left edge ≥ x −
// 0.9 w, right edge ≤ x + 1.9 w, top > y + 0.6 h) in word order; one list per label.
std::vector<std::vector<ocr::OcrWord>> find_label_boxes(const PageFieldScan& scan,
                                                        const std::vector<ocr::OcrWord>& words);

}  // namespace mireudam::scan
