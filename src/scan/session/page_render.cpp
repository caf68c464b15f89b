/*
 * Turns a page entry into its finished picture: the page file is read, its JPEG decoded, and the
 * coverings are painted one after another onto that same picture. A failed read or decode returns
 * before painting starts.
 */
#include "scan/session/page_render.h"

#include <utility>
#include <vector>

#include "ocr/picture_paint.h"
#include "scan/service/page_pictures.h"
#include "scan/stamp/stamp_label.h"

namespace mireudam::scan {
namespace {

// The teacher's areas in the entry's own pixels (the size recorded when the page was read).
std::vector<ocr::Box> teacher_boxes(const ScanPageEntry& entry) {
  const auto width = static_cast<float>(entry.width);
  const auto height = static_cast<float>(entry.height);
  std::vector<ocr::Box> boxes;
  boxes.reserve(entry.teacher_marks.size());
  for (const storage::RelBox& mark : entry.teacher_marks) {
    // Marks are fractions of the page: x 0.25 on an 800 pixel wide page starts at 200.
    boxes.push_back({mark.x * width, mark.y * height, mark.w * width, mark.h * height});
  }
  return boxes;
}

}  // namespace

Result<ocr::RgbPicture> render_scan_page(const ScanPageEntry& entry) {
  if (entry.file == nullptr) return fail(picture_error_text(std::nullopt));
  auto contents = read_page_file(*entry.file);
  if (!contents) return fail(std::move(contents).error());
  auto picture = decode_page_picture(contents->jpeg);
  if (!picture) return fail(std::move(picture).error());
  // clear() alone keeps the capacity, so shrink_to_fit asks for the memory back too.
  contents->jpeg.clear();
  contents->jpeg.shrink_to_fit();
  ocr::paint_black_runs(*picture, contents->runs);
  ocr::paint_boxes_black(*picture, entry.hidden_boxes);
  ocr::paint_boxes_black(*picture, teacher_boxes(entry));
  // Stamps go last, or black from an overlapping box would cover the label.
  for (const NameStamp& stamp : entry.stamps) stamp_label(*picture, stamp.box, stamp.label);
  return picture;
}

}  // namespace mireudam::scan
