// Measures over the pages of a scanned batch that the page analysis takes before it reads names
// and numbers: the printed words that recur in the name or number field of the header pages, the
// runs of pages that each header page opens, where a field typically sits, the crop of one field
// with the band its writing fills, whether a box already holds printed Hangul, and how much of a
// page boxes cover. Pure computations over pictures and records in memory; nothing fails. Any
// thread, the records and pictures owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "scan/fields/ruling_lines.h"
#include "scan/handocr/crop_preparation.h"
#include "scan/session/scan_session.h"
#include "storage/records/scan_fields.h"

namespace mireudam::scan {

enum class FieldKind : std::uint8_t { Name = 0, Number = 1 };

// A run of pages opened by the header page at `head`; the leading pages before the first header
// page make a run without one.
struct PageRun {
  std::optional<std::size_t> head;
  std::vector<std::size_t> pages;  // positions, ascending
  bool operator==(const PageRun&) const = default;
};

// A page's prepared handwriting crops, each one found to hold ink.
struct CropHolder {
  std::vector<handocr::PreparedCrop> names;
  std::optional<handocr::PreparedCrop> number;
};

// The Hangul keys (at least two syllables) of the words standing strictly inside the field of
// `kind` on header pages, each counted once per page, kept when on at least 5 pages and on at
// least 0.3 of all header pages.
std::set<std::string> recurring_field_words(const std::vector<AnalysisPageRecord>& records,
                                            FieldKind kind);

// The runs in order of their first page.
std::vector<PageRun> page_runs(const std::vector<bool>& flags);

// The median place of the field of `kind` over the header pages that have it, relative to each
// page's size; none when no page has it or the median box is not usable (is_usable_box).
std::optional<storage::RelBox> typical_field_box(const std::vector<AnalysisPageRecord>& records,
                                                 const std::vector<bool>& flags, FieldKind kind);
std::optional<storage::RelBox> typical_field_box(
    const std::vector<std::reference_wrapper<const ScanPageEntry>>& entries,
    const std::vector<bool>& flags, FieldKind kind);

// Places `box` on the page (form_box_pixels on `gray`, the full-size page of `width` × `height`),
// crops and prepares it, and stores the crop when it holds ink and, with `words` given, no
// printed Hangul: appended to the name crops with `append_to_names`, else as the number crop (the
// number crop emptied when there is none). Returns the search area (the plain and the snapped
// placement joined, grown by 8 pixels) with its top and bottom moved to where the writing around
// it ends on `half`, the page's half-size gray copy with its ruling lines `lines`.
ocr::Box read_box_crop(const ocr::GrayPicture& gray, const ocr::GrayPicture& half, float width,
                       float height, const storage::RelBox& box, CropHolder& holder,
                       bool append_to_names, const RulingLines& lines,
                       const std::vector<ocr::OcrWord>* words);

// Whether a word of at least two Hangul syllables has its centre in `box`, edges included.
bool box_has_printed_hangul(const std::vector<ocr::OcrWord>& words, const ocr::Box& box);

// The share of the page's 8 × 8-pixel cells that the boxes touch, each cell counted once; 0 for a
// page without width or height.
float covered_share(const std::vector<ocr::Box>& boxes, std::uint32_t width, std::uint32_t height);

}  // namespace mireudam::scan
