/*
 * Prepares one page of a reviewed material for sending. The batch decides whether the page may go
 * at all, then the masked picture is read, the hidden areas are painted in, and the result is
 * decoded to learn its size for the bands. Each step works on the output of the one before, and a
 * failure in any of them returns an error instead of a page.
 */
#include "scan/service/send_scanned_page.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "scan/service/masked_pages.h"
#include "scan/service/page_pictures.h"
#include "scan/service/read_page.h"
#include "storage/material_store.h"

namespace mireudam::scan {

const std::string_view kNeverReviewed = "이 자료는 PC에서 살펴본 적이 없어요. 다시 읽어 주세요.";
const std::string_view kPageNotReviewed = "이 쪽은 살펴본 쪽이 아니에요.";
const std::string_view kPageLeftOut = "이 쪽은 보내지 않기로 했어요.";

namespace {

// The batch page's marks, then those of the stored scan state for the page that it lacks.
std::vector<storage::RelBox> marks_in_force(const storage::RecordStore& store,
                                            const storage::Material& material,
                                            const storage::ScanBatchPage& batch_page) {
  std::vector<storage::RelBox> marks = batch_page.marks;
  // Read again from the store because the caller's material may be older than the latest marks.
  auto now = storage::get_material(store, material.meta.id);
  // If the lookup fails or there is no scan state, the batch page's own marks still apply.
  if (!now || !now->scan_state) return marks;
  for (const storage::ScanPageMarks& entry : now->scan_state->marks) {
    if (entry.page != batch_page.n) continue;
    for (const storage::RelBox& box : entry.marks) {
      // Equal boxes are added once: batch marks A, B and stored marks B, C give A, B, C.
      if (std::find(marks.begin(), marks.end(), box) == marks.end()) marks.push_back(box);
    }
  }
  return marks;
}

}  // namespace

Result<domain::ScannedPage> send_scanned_page(const storage::Material& material,
                                              const storage::RecordStore& store,
                                              std::uint32_t page) {
  if (!material.batch) return fail(std::string(kNeverReviewed));
  const auto& pages = material.batch->pages;
  const auto found = std::find_if(pages.begin(), pages.end(),
                                  [&](const storage::ScanBatchPage& p) { return p.n == page; });
  if (found == pages.end()) return fail(std::string(kPageNotReviewed));
  // A page with no value for excluded counts as included.
  if (found->excluded.value_or(false)) return fail(std::string(kPageLeftOut));
  auto stored = read_masked_page(store.paths().data_dir, material, page);
  if (!stored) return fail(std::move(stored).error());
  // Painting comes before decoding, so an error here ends the call and the unpainted bytes are not
  // returned.
  auto painted = paint_page_marks(std::move(*stored), marks_in_force(store, material, *found));
  if (!painted) return fail(std::move(painted).error());
  // Decoded only for its width and height; the bytes sent are the painted ones, which therefore
  // must not be moved out before this call.
  auto picture = decode_page_picture(*painted);
  if (!picture) return fail(std::move(picture).error());

  domain::ScannedPage out;
  out.jpeg = std::move(*painted);
  // The bands are computed from the painted picture's own size, so they fit the JPEG they travel
  // with.
  for (const Band& band : default_page_bands(picture->width, picture->height)) {
    out.parts.push_back({band.top, band.bottom});
  }
  out.student_id = found->student_id;
  out.stamped_ids = found->stamped;
  out.painted = found->painted;
  return out;
}

}  // namespace mireudam::scan
