/*
 * Turns the head page of a page group into prepared handwriting crops and a list of boxes to hide.
 * The page picture is decoded once and copied to gray in full and half size, then read on one of
 * two paths: the form's boxes, or the fields found on the page with the typical positions filling
 * gaps. Crops travel back in the group's record, while hidden boxes, page lists and the first
 * page's picture gather in the shared context. Since page records there may be narrowed too,
 * groups must be read before the page results are made.
 */
#include "scan/session/group_heads.h"

#include <algorithm>
#include <cmath>

#include "scan/fields/ruling_lines.h"
#include "scan/form/form_boxes.h"
#include "scan/handocr/crop_preparation.h"
#include "scan/measures/handwriting_reading.h"
#include "scan/measures/report_pictures.h"
#include "scan/service/page_pictures.h"
#include "scan/session/page_files.h"

namespace mireudam::scan {
namespace {

constexpr std::uint32_t kFirstPageSide = 1100;

// ⌊max(v, 0)⌋ as a pixel index (NaN counts as 0), saturated.
std::uint32_t floor_index(float value) {
  // NaN fails the comparison just as negative numbers do, so both take the 0.0 branch.
  const double v = value > 0 ? std::floor(static_cast<double>(value)) : 0.0;
  return saturating_u32(v);
}

// One side of a clamped cut: its start and its length, at least one pixel, inside [0, size).
std::pair<std::uint32_t, std::uint32_t> clamped_span(float start, float length,
                                                     std::uint32_t size) {
  // A start beyond the picture falls on its last pixel. With a size of 0 the subtraction would
  // wrap around, which is why the picture must hold a pixel.
  const std::uint32_t first = std::min(floor_index(start), size - 1);
  // The end comes from the unclamped start, so a box reaching over the left edge loses the part
  // outside: start -5 and length 20 give first 0, end 15 and a length of 15.
  const std::uint32_t end = floor_index(start + length);
  // An end that does not pass the first pixel still yields one pixel: start 10.2 and length 0.3
  // floor to 10 and 10, so stop becomes 11.
  const std::uint32_t stop = end > first ? std::min(end, size) : first + 1;
  return {first, std::min(stop - first, size - first)};
}

// An entry without a file is handed to the decoder as empty bytes, so that case ends in the
// decoder's own result. A read error is turned into its text here.
Result<ocr::RgbPicture> head_picture(const ScanPageEntry& entry) {
  if (!entry.file) return decode_page_picture({});
  auto contents = read_page_file(*entry.file);
  if (!contents) return fail(picture_error_text(contents.error()));
  return decode_page_picture(contents->jpeg);
}

// Blank crops are dropped, because a non-empty list of names later counts as a name found.
void add_prepared(std::optional<handocr::PreparedCrop> crop,
                  std::vector<handocr::PreparedCrop>& to) {
  if (crop && crop->ink) to.push_back(std::move(*crop));
}

struct HeadPictures {
  ocr::GrayPicture gray;
  ocr::GrayPicture half;
  float width = 0;
  float height = 0;
};

// Both flags are set whatever the crops hold, so a student who left the form's boxes blank still
// counts as a group of their own.
void read_form_boxes(const HeadPictures& pictures, const AnalysisPageRecord& record,
                     const storage::FormTemplate& form, GroupRecord& group,
                     std::vector<ocr::Box>& hidden) {
  if (form.name_box) {
    hidden.push_back(read_box_crop(pictures.gray, pictures.half, pictures.width, pictures.height,
                                   *form.name_box, group.crops, true, record.reading.lines,
                                   nullptr));
  }
  if (form.number_box) {
    hidden.push_back(read_box_crop(pictures.gray, pictures.half, pictures.width, pictures.height,
                                   *form.number_box, group.crops, false, record.reading.lines,
                                   nullptr));
  }
  group.crops_found = true;
  group.labels_seen = true;
}

// The narrowed box is written into the shared page record, so later steps see it as well. When no
// handwriting area is found, the field keeps its box.
void narrow_to_writing(std::optional<ValueBox>& field, const AnalysisPageRecord& record,
                       const std::set<std::string>& recurring, const ocr::GrayPicture& half) {
  if (!field) return;
  if (auto area = handwriting_area(field->box, record.words, recurring, half)) field->box = *area;
}

// Narrowing comes first because the crops are cut from the narrowed boxes. The alternative name
// box is cut as it was found.
void read_own_fields(const HeadPictures& pictures, std::size_t head, HeadReadingContext& context,
                     GroupRecord& group, std::vector<ocr::Box>& hidden) {
  AnalysisPageRecord& record = context.records[head];
  PageFieldScan& reading = record.reading;
  narrow_to_writing(reading.name_box, record, context.recurring_names, pictures.half);
  narrow_to_writing(reading.number_box, record, context.recurring_numbers, pictures.half);

  for (const std::optional<ValueBox>* field : {&reading.name_box, &reading.alt_name_box}) {
    if (!*field) continue;
    add_prepared(handocr::prepare_handwriting_crop(clamped_field_cut(pictures.gray, (*field)->box)),
                 group.crops.names);
  }
  // A box with printed Hangul inside is passed over, and a crop without ink leaves the number
  // unset instead of storing a blank one.
  if (reading.number_box && !box_has_printed_hangul(record.words, reading.number_box->box)) {
    handocr::PreparedCrop crop =
        handocr::prepare_handwriting_crop(crop_box_image(pictures.gray, reading.number_box->box));
    if (crop.ink) group.crops.number = std::move(crop);
  }
  // The typical place stands in only when the main name box is missing; an alternative name box
  // does not prevent it, so both may add a crop.
  if (context.typical_name && !reading.name_box) {
    hidden.push_back(read_box_crop(pictures.gray, pictures.half, pictures.width, pictures.height,
                                   *context.typical_name, group.crops, true, reading.lines,
                                   &record.words));
  }
  if (context.typical_number && !reading.number_box) {
    hidden.push_back(read_box_crop(pictures.gray, pictures.half, pictures.width, pictures.height,
                                   *context.typical_number, group.crops, false, reading.lines,
                                   &record.words));
  }
  // The common header band is hidden here only if the page has no header flag and no band was
  // transferred to it.
  if (!record.header && record.transferred == 0 && context.header_band) {
    hidden.push_back(*context.header_band);
  }
  // With an unknown assignment, no form boxes and no class table, a false value makes any group
  // but the first join the one before it.
  group.crops_found = !group.crops.names.empty() || group.crops.number.has_value();
  group.labels_seen = !reading.labels.empty();
}

}  // namespace

ocr::GrayPicture clamped_field_cut(const ocr::GrayPicture& gray, const ocr::Box& box) {
  const auto [left, width] = clamped_span(box.x, box.w, gray.width);
  const auto [top, height] = clamped_span(box.y, box.h, gray.height);
  ocr::GrayPicture cut{width, height, {}};
  // Widening before the multiplication keeps the product out of 32-bit arithmetic; the row offset
  // below does the same.
  cut.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t row = top; row < top + height; ++row) {
    const auto from =
        gray.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * gray.width + left);
    cut.pixels.insert(cut.pixels.end(), from, from + width);
  }
  return cut;
}

Result<GroupRecord> read_group_head(const PageGroup& group, HeadReadingContext& context) {
  GroupRecord record;
  for (std::size_t position : group.pages) record.pages.push_back(context.entries[position]->page);
  // A group without a head page leaves here with its page numbers only: no picture is opened and
  // `read` stays false.
  if (!group.head) return record;

  const std::size_t head = *group.head;
  const ScanPageEntry& entry = *context.entries[head];
  record.head_page = entry.page;
  record.read = true;
  auto picture = head_picture(entry);
  if (!picture) return fail(std::move(picture).error());
  HeadPictures pictures{to_gray_image(*picture), half_gray_image(*picture),
                        static_cast<float>(picture->width), static_cast<float>(picture->height)};

  std::vector<ocr::Box> hidden;
  if (context.form_has_boxes) {
    read_form_boxes(pictures, context.records[head], *context.form, record, hidden);
  } else {
    read_own_fields(pictures, head, context, record, hidden);
  }
  // The check comes before the lookup because operator[] would add an empty list for a page with
  // nothing to hide.
  if (!hidden.empty()) {
    std::vector<ocr::Box>& boxes = context.hidden_boxes[entry.page];
    boxes.insert(boxes.end(), hidden.begin(), hidden.end());
  }

  const PageFieldScan& reading = context.records[head].reading;
  if (reading.presenter_boxes > 0) context.presenter_pages.push_back(entry.page);
  // Writing at the top matters only while the owner is unknown and no crop was obtained. The page
  // is taken off the list again if its group joins the one before.
  if (context.assign == storage::ScanAssignKind::kUnknown && record.crops.names.empty() &&
      !record.crops.number && reading.top_blobs > 0) {
    context.margin_pages.push_back(entry.page);
  }
  if (!context.first_page) context.first_page = scaled_jpeg_base64(*picture, kFirstPageSide);
  return record;
}

}  // namespace mireudam::scan
