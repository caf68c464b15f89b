/*
 * Turns a page's words and half-size gray copy into field areas, top-of-page texts and the name
 * and number boxes. label_areas runs first and yields the ruling lines, text lines, labels, raw
 * fields and value boxes; page_field_scan then refines these in a fixed order. Ink blobs join the
 * fields before merging, merging precedes growth, and coverage is taken from the grown fields. Ink
 * is measured for each value box before the boxes are ranked, since the ranking compares it.
 */
#include "scan/fields/page_field_scan.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scan/fields/hangul_key.h"
#include "scan/fields/page_ink.h"
#include "scan/fields/text_lines.h"
#include "scan/fields/word_walks.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

constexpr float kBlobMargin = 10;

// Edges count as part of a box, so one ending at x = 100 overlaps one beginning at x = 100 if they
// also meet in y.
bool closed_overlap(const ocr::Box& a, const ocr::Box& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

ocr::Box union_box(const ocr::Box& a, const ocr::Box& b) {
  const float left = std::min(a.x, b.x);
  const float top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.w, b.x + b.w);
  const float bottom = std::max(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

}  // namespace

std::vector<PageField> merge_page_fields(std::vector<PageField> fields) {
  std::vector<PageField> out;
  for (PageField& field : fields) {
    // Only the first overlapping box takes the field, even if the union then reaches another. With
    // x ranges 0–10, 20–30 and 8–22 at one height, the third joins the first as 0–30 and the
    // second stays separate.
    const auto into = std::find_if(out.begin(), out.end(), [&](const PageField& kept) {
      return closed_overlap(kept.box, field.box);
    });
    if (into == out.end()) {
      out.push_back(std::move(field));
      continue;
    }
    into->box = union_box(into->box, field.box);
    into->label += "+" + field.label;
    into->grow_up = std::max(into->grow_up, field.grow_up);
    into->grow_down = std::max(into->grow_down, field.grow_down);
  }
  return out;
}

namespace {

void grow(std::vector<PageField>& fields, const ocr::GrayPicture& gray, const RulingLines& lines) {
  for (PageField& field : fields) {
    // A field without allowances must skip grow_field_box, which adds its 4-pixel margins even
    // where no row extends the box.
    if (field.grow_up == 0 && field.grow_down == 0) continue;
    const ocr::Box grown = grow_field_box(gray, lines, field.box, field.grow_up, field.grow_down);
    if (grown.h > field.box.h + 1) field.label += " grown";
    field.box = grown;
  }
}

// Blobs are sought above the highest field on a page with a student label, otherwise above the
// highest long rule, and in both cases within the top 15%. On a page 2000 high the cap is 300, so
// a field at y = 220 gives 220; with no field or rule the infinite start leaves the cap.
float top_blob_limit(const PageFieldScan& scan, const std::vector<RulingLine>& long_lines) {
  float t = std::numeric_limits<float>::infinity();
  if (scan.has_student_label) {
    for (const PageField& field : scan.fields) t = std::min(t, field.box.y);
  } else {
    for (const RulingLine& line : long_lines) t = std::min({t, line.at_from, line.at_to});
  }
  return std::min(t, 0.15f * scan.height);
}

void add_top_blobs(PageFieldScan& scan, const ocr::GrayPicture& gray,
                   const std::vector<RulingLine>& long_lines) {
  const float limit = top_blob_limit(scan, long_lines);
  if (!(limit > 0)) return;
  for (const InkBlob& blob : find_ink_blobs(gray, scan.lines, limit)) {
    if (!(blob.box.w < 0.4f * scan.width && blob.box.h < 0.12f * scan.height)) continue;
    // The zero allowances keep grow() from extending a blob, unless merging has joined it to a
    // field that brings its own.
    scan.fields.push_back({"top blob",
                           {blob.box.x - kBlobMargin, blob.box.y - kBlobMargin,
                            blob.box.w + 2 * kBlobMargin, blob.box.h + 2 * kBlobMargin},
                           0,
                           0});
    ++scan.top_blobs;
  }
}

std::vector<std::string> top_texts(const std::vector<TextLine>& lines,
                                   const std::vector<LabelHit>& hits, float height) {
  // The limit follows the lowest label but stays within the top 30%: at height 1000, labels ending
  // at 180 give 230, while labels ending at 280 give 300.
  float limit = 0.3f * height;
  if (!hits.empty()) {
    float lowest = -std::numeric_limits<float>::infinity();
    for (const LabelHit& hit : hits) lowest = std::max(lowest, hit.y + hit.h);
    limit = std::min(limit, lowest + 0.05f * height);
  }
  std::vector<std::string> texts;
  for (const TextLine& line : lines) {
    for (const ocr::OcrWord& word : line.words) {
      if (text_characters(word.text) < 3 || !(word.y < limit)) continue;
      std::string key = hangul_only(word.text);
      // Text without Hangul, such as a number, is kept under its own spelling.
      if (key.empty()) key = word.text;
      if (std::find(texts.begin(), texts.end(), key) == texts.end()) texts.push_back(key);
    }
  }
  return texts;
}

float coverage(const std::vector<PageField>& fields, float width, float height) {
  if (!(width * height > 0)) return 0;
  float covered = 0;
  for (const PageField& field : fields) {
    // Each side is capped at the page's, so a field 1200 wide on a 1000-wide page counts 1000; an
    // area shared by two fields is counted twice.
    covered += std::min(field.box.w, width) * std::min(field.box.h, height);
  }
  return covered / (height * width);
}

void choose_boxes(PageFieldScan& scan, const std::vector<ValueBox>& boxes) {
  const std::vector<ValueBox> names = fields_of_kind(boxes, LabelKind::Name);
  const std::vector<ValueBox> numbers = fields_of_kind(boxes, LabelKind::Number);
  if (!names.empty()) {
    scan.name_box = names.front();
    const bool ruled = is_ruled_place(names.front().place);
    // The list runs from most to least ink, so the first box of the other place class is that
    // class's best.
    const auto other = std::find_if(names.begin(), names.end(), [&](const ValueBox& box) {
      return is_ruled_place(box.place) != ruled;
    });
    if (other != names.end()) scan.alt_name_box = *other;
  }
  if (!numbers.empty()) scan.number_box = numbers.front();
}

}  // namespace

std::vector<ValueBox> fields_of_kind(const std::vector<ValueBox>& boxes, LabelKind kind) {
  std::vector<ValueBox> out;
  for (const ValueBox& box : boxes) {
    if (box.kind == kind && !box.presenter_line) out.push_back(box);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ValueBox& a, const ValueBox& b) { return a.ink > b.ink; });
  return out;
}

namespace {

// Steps 1 to 5 of the scan: the ruling lines, the words' lines and labels, and each kept label's
// areas with its flags.
struct LabelAreas {
  RulingLines lines;
  std::vector<TextLine> text_lines;
  std::vector<LabelHit> labels;
  std::vector<RulingLine> long_lines;
  std::vector<PageField> fields;
  std::vector<ValueBox> boxes;
};

LabelAreas label_areas(const std::vector<ocr::OcrWord>& words, const ocr::GrayPicture& gray,
                       float width, float height) {
  LabelAreas areas;
  areas.lines = find_ruling_lines(gray);
  // The words are normalised on a copy, so that a syllable stored as separate jamo compares equal
  // to its composed form and the caller's list stays as read.
  std::vector<ocr::OcrWord> normalised = words;
  for (ocr::OcrWord& word : normalised) word.text = text::to_nfc(word.text);
  areas.text_lines = group_words_into_lines(normalised);
  LabelScan labels = find_label_words(areas.text_lines);
  for (const RulingLine& line : areas.lines.horizontal) {
    if (line.to - line.from > 0.3f * width) areas.long_lines.push_back(line);
  }
  const std::vector<std::size_t> text_lines =
      next_text_line(areas.text_lines, 0, areas.text_lines.size());
  LabelAreaPage page{areas.text_lines, labels.strong, areas.lines, areas.long_lines, text_lines,
                     width,            height,        areas.fields, areas.boxes};
  for (LabelHit& hit : labels.hits) scan_label_areas(hit, page);
  areas.labels = std::move(labels.hits);
  return areas;
}

}  // namespace

std::vector<ValueBox> label_value_boxes(const std::vector<ocr::OcrWord>& words,
                                        const ocr::GrayPicture& gray, float width, float height) {
  return label_areas(words, gray, width, height).boxes;
}

PageFieldScan page_field_scan(const std::vector<ocr::OcrWord>& words, const ocr::GrayPicture& gray,
                              float width, float height, bool find_blobs) {
  LabelAreas areas = label_areas(words, gray, width, height);
  PageFieldScan scan;
  scan.width = width;
  scan.height = height;
  scan.lines = std::move(areas.lines);
  scan.fields = std::move(areas.fields);
  scan.labels = std::move(areas.labels);
  const std::vector<TextLine>& lines = areas.text_lines;
  std::vector<ValueBox>& boxes = areas.boxes;
  // A name label on a presenter line does not count as a student label, whereas number and class
  // labels count wherever they stand. add_top_blobs reads the flag, so it must be set first.
  scan.has_student_label =
      std::any_of(scan.labels.begin(), scan.labels.end(), [](const LabelHit& hit) {
        return hit.kind == LabelKind::Number || hit.kind == LabelKind::ClassInfo ||
               (hit.kind == LabelKind::Name && !hit.presenter_line);
      });

  if (find_blobs) add_top_blobs(scan, gray, areas.long_lines);
  scan.fields = merge_page_fields(std::move(scan.fields));
  grow(scan.fields, gray, scan.lines);

  scan.top_texts = top_texts(lines, scan.labels, height);
  scan.top_word_boxes = short_top_words(lines, height);
  scan.field_coverage = coverage(scan.fields, width, height);

  for (ValueBox& box : boxes) {
    box.ink = box_ink_amount(gray, box.box, scan.lines);
    if (box.presenter_line) ++scan.presenter_boxes;
  }
  choose_boxes(scan, boxes);
  return scan;
}

}  // namespace mireudam::scan
