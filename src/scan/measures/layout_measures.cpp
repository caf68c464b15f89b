/*
 * Turns word boxes, field boxes and page flags into tallies, medians and page runs, and cuts the
 * picture of a single field out for the recogniser. The functions keep no state between calls;
 * page_runs and typical_field_box need the page flags to be settled first. read_box_crop is the
 * one that writes to an argument, the CropHolder whose crops read_handwriting takes. Boxes are in
 * page pixels, except for RelBox values, which are fractions of the page's width and height.
 */
#include "scan/measures/layout_measures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "scan/fields/hangul_key.h"
#include "scan/fields/page_ink.h"
#include "scan/fields/text_lines.h"
#include "scan/form/form_boxes.h"
#include "scan/measures/float_median.h"
#include "storage/records/form_template.h"

namespace mireudam::scan {
namespace {

// Both limits apply. Up to 16 header pages the 5 decides; from 17 on the share does, as 0.3 × 17 =
// 5.1 asks for 6 pages.
constexpr std::uint64_t kRecurringPages = 5;
constexpr float kRecurringShare = 0.3f;
constexpr std::size_t kSyllableBytes = 3;  // one precomposed syllable in UTF-8
constexpr float kSearchGrowth = 8.0f;
// The inverse of the cell size that covered_share writes as (n + 7) / 8; the two must change
// together.
constexpr float kCellScale = 0.125f;

std::optional<ocr::Box> field_box(const PageFieldScan& reading, FieldKind kind) {
  const std::optional<ValueBox>& field =
      kind == FieldKind::Name ? reading.name_box : reading.number_box;
  if (!field) return std::nullopt;
  return field->box;
}

// Counts in bytes, so the key has to come from hangul_only: two syllables take 6 bytes, while a
// single one takes 3 and is refused.
bool has_two_syllables(const std::string& key) { return key.size() >= 2 * kSyllableBytes; }

// A page's field and size, for either kind of page record.
struct FieldOnPage {
  std::optional<ocr::Box> box;
  float width = 0;
  float height = 0;
};

FieldOnPage field_on_page(const AnalysisPageRecord& record, FieldKind kind) {
  return {field_box(record.reading, kind), record.reading.width, record.reading.height};
}

FieldOnPage field_on_page(const ScanPageEntry& entry, FieldKind kind) {
  return {field_box(entry.reading, kind), static_cast<float>(entry.width),
          static_cast<float>(entry.height)};
}

// The two overloads let typical_box_of read a vector of records and a vector of reference wrappers
// in the same way.
const AnalysisPageRecord& page_of(const AnalysisPageRecord& record) { return record; }
const ScanPageEntry& page_of(const std::reference_wrapper<const ScanPageEntry>& entry) {
  return entry.get();
}

template <typename Page>
std::optional<storage::RelBox> typical_box_of(const std::vector<Page>& pages,
                                              const std::vector<bool>& flags, FieldKind kind) {
  std::vector<float> xs;
  std::vector<float> ys;
  std::vector<float> ws;
  std::vector<float> hs;
  // Lists of different length are read up to the end of the shorter one, so a page without a flag
  // is left out.
  const std::size_t count = std::min(flags.size(), pages.size());
  for (std::size_t position = 0; position < count; ++position) {
    if (!flags[position]) continue;
    const FieldOnPage field = field_on_page(page_of(pages[position]), kind);
    if (!field.box) continue;
    // Dividing by the page's own size makes pages of different sizes comparable: x 210 on a page
    // 1400 wide becomes 0.15. The four lists grow together, so the emptiness test on xs speaks for
    // all of them.
    xs.push_back(field.box->x / field.width);
    ys.push_back(field.box->y / field.height);
    ws.push_back(field.box->w / field.width);
    hs.push_back(field.box->h / field.height);
  }
  if (xs.empty()) return std::nullopt;
  // The result may join the x of one page with the width of another, which is why the combination
  // is checked before it is returned.
  const storage::RelBox median{*float_median(std::move(xs)), *float_median(std::move(ys)),
                               *float_median(std::move(ws)), *float_median(std::move(hs))};
  if (!storage::is_usable_box(median)) return std::nullopt;
  return median;
}

// Cell index of a page position: floor or ceil of v / 8, raised to 0 and lowered to `cells`;
// NaN gives 0.
std::size_t cell_bound(float v, bool round_up, std::size_t cells) {
  // 101 / 8 is 12.625, which gives 12 as a start and 13 as an exclusive end.
  const float scaled = round_up ? std::ceil(v * kCellScale) : std::floor(v * kCellScale);
  if (!(scaled > 0)) return 0;
  // Compared before the cast, because converting an infinite or too large float to an integer is
  // undefined. The result may equal `cells`, which suits an exclusive end.
  if (scaled >= static_cast<float>(cells)) return cells;
  return static_cast<std::size_t>(scaled);
}

// The union of two boxes grown by 8 on every side; `plain` alone when a bound is NaN.
ocr::Box search_area(const ocr::Box& plain, const ocr::Box& snapped) {
  // A plain box from 100 to 200 and a snapped one from 104 to 210 join to 100 to 210, and the
  // growth makes that x 92 with width 126.
  const float left = std::min(plain.x, snapped.x);
  const float top = std::min(plain.y, snapped.y);
  const float right = std::max(plain.x + plain.w, snapped.x + snapped.w);
  const float bottom = std::max(plain.y + plain.h, snapped.y + snapped.h);
  // std::min and std::max pass a NaN of their first argument on; test all four and both inputs.
  for (float v : {left, top, right, bottom, plain.x, plain.y, plain.x + plain.w, plain.y + plain.h}) {
    if (std::isnan(v)) return plain;
  }
  return {left - kSearchGrowth, top - kSearchGrowth, right - left + 2 * kSearchGrowth,
          bottom - top + 2 * kSearchGrowth};
}

}  // namespace

std::set<std::string> recurring_field_words(const std::vector<AnalysisPageRecord>& records,
                                            FieldKind kind) {
  std::size_t header_count = 0;
  std::map<std::string, std::uint64_t> tally;
  for (const AnalysisPageRecord& record : records) {
    if (!record.header) continue;
    // Counted before the field is looked up, so header pages without the field still raise the
    // share a word must reach.
    ++header_count;
    const std::optional<ocr::Box> box = field_box(record.reading, kind);
    if (!box) continue;
    // A set for each page, so a word printed twice in the field adds 1 to the tally and not 2.
    std::set<std::string> keys;
    for (const ocr::OcrWord& word : boxes_in_rect(record.words, *box)) {
      std::string key = hangul_only(word.text);
      if (has_two_syllables(key)) keys.insert(std::move(key));
    }
    for (const std::string& key : keys) ++tally[key];
  }
  const float share = kRecurringShare * static_cast<float>(header_count);
  std::set<std::string> recurring;
  for (const auto& [key, count] : tally) {
    if (count >= kRecurringPages && static_cast<float>(count) >= share) recurring.insert(key);
  }
  return recurring;
}

// Flags no, yes, no, yes give a run without a head holding 0, a run headed by 1 holding 1 and 2,
// and a run headed by 3 holding 3. Each position lands in exactly one run, and a head is also the
// first page of its own run.
std::vector<PageRun> page_runs(const std::vector<bool>& flags) {
  std::vector<PageRun> runs;
  for (std::size_t position = 0; position < flags.size(); ++position) {
    if (flags[position]) {
      runs.push_back({position, {position}});
    } else if (runs.empty()) {
      runs.push_back({std::nullopt, {position}});
    } else {
      runs.back().pages.push_back(position);
    }
  }
  return runs;
}

std::optional<storage::RelBox> typical_field_box(const std::vector<AnalysisPageRecord>& records,
                                                 const std::vector<bool>& flags, FieldKind kind) {
  return typical_box_of(records, flags, kind);
}

std::optional<storage::RelBox> typical_field_box(
    const std::vector<std::reference_wrapper<const ScanPageEntry>>& entries,
    const std::vector<bool>& flags, FieldKind kind) {
  return typical_box_of(entries, flags, kind);
}

// Does two jobs: it files the crop in `holder` and returns the search area. The area is returned
// whether or not a crop was kept, so the return value does not tell if writing was found.
ocr::Box read_box_crop(const ocr::GrayPicture& gray, const ocr::GrayPicture& half, float width,
                       float height, const storage::RelBox& box, CropHolder& holder,
                       bool append_to_names, const RulingLines& lines,
                       const std::vector<ocr::OcrWord>* words) {
  const SnappedBox snapped = form_box_pixels(gray, box);
  const ocr::Box pixels{snapped.x, snapped.y, snapped.w, snapped.h};
  std::optional<handocr::PreparedCrop> crop;
  // An empty picture has nothing to cut, so the crop stays unset and counts as one without ink.
  if (gray.width > 0 && gray.height > 0) {
    handocr::PreparedCrop prepared =
        handocr::prepare_handwriting_crop(crop_box_image(gray, pixels));
    if (prepared.ink) crop = std::move(prepared);
  }
  // Printed Hangul in the box means that the ink may be the form's own text, so the crop is
  // dropped. With null `words` this check is skipped.
  if (crop && words && box_has_printed_hangul(*words, pixels)) crop.reset();
  if (append_to_names) {
    if (crop) holder.names.push_back(std::move(*crop));
  } else {
    // Assigned even when empty, so a number crop from an earlier call does not survive, whereas
    // name crops only add up.
    holder.number = std::move(crop);
  }
  // `plain` is the bare scaling of the relative box, without the snapping. Searching over both
  // placements keeps writing in view that lies in just one of them.
  const ocr::Box plain{box.x * width, box.y * height, box.w * width, box.h * height};
  const ocr::Box area = search_area(plain, pixels);
  return grow_field_box(half, lines, area, area.h, area.h);
}

// The centre decides, so a word that merely reaches into the box does not count, while one larger
// than the box can.
bool box_has_printed_hangul(const std::vector<ocr::OcrWord>& words, const ocr::Box& box) {
  return std::any_of(words.begin(), words.end(), [&](const ocr::OcrWord& word) {
    const float cx = word.x + word.w * 0.5f;
    const float cy = word.y + word.h * 0.5f;
    const bool inside = box.x <= cx && cx <= box.x + box.w && box.y <= cy && cy <= box.y + box.h;
    return inside && has_two_syllables(hangul_only(word.text));
  });
}

float covered_share(const std::vector<ocr::Box>& boxes, std::uint32_t width,
                    std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  // Rounds up so that a partial cell at the edge counts: 1001 pixels give 126 columns. Widening
  // comes before the addition, so with a 64-bit std::size_t adding 7 cannot wrap around.
  const std::size_t columns = (static_cast<std::size_t>(width) + 7) / 8;
  const std::size_t rows = (static_cast<std::size_t>(height) + 7) / 8;
  std::vector<std::uint8_t> marked(columns * rows, 0);
  std::size_t count = 0;
  for (const ocr::Box& box : boxes) {
    // A box at 10, 10 of size 10 × 10 covers cells 1 and 2 in both directions, as 10 / 8 rounds
    // down to 1 and 20 / 8 up to the exclusive end 3. On an 80 × 80 page that is 4 of 100 cells, a
    // share of 0.04.
    const std::size_t c0 = cell_bound(box.x, false, columns);
    const std::size_t c1 = cell_bound(box.x + box.w, true, columns);
    const std::size_t r0 = cell_bound(box.y, false, rows);
    const std::size_t r1 = cell_bound(box.y + box.h, true, rows);
    for (std::size_t row = r0; row < r1; ++row) {
      for (std::size_t column = c0; column < c1; ++column) {
        std::uint8_t& cell = marked[row * columns + column];
        // A cell is counted at its first touch only, so overlapping boxes cannot push the share
        // above 1.
        count += cell == 0 ? 1 : 0;
        cell = 1;
      }
    }
  }
  return static_cast<float>(count) / static_cast<float>(columns * rows);
}

}  // namespace mireudam::scan
