/*
 * Produces the preview of one page by trying three picture sources in a fixed order and scaling
 * the first one that answers. The helpers keep "nothing here" apart from "failed": an empty
 * optional lets the next source try, while an error ends the preview. Lookup and the scannable
 * check come before any picture is opened, and scaling is the last step whichever source was used.
 */
#include "scan/service/scan_preview.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ocr/picture_codec.h"
#include "scan/measures/report_pictures.h"
#include "scan/service/masked_pages.h"
#include "scan/service/page_pictures.h"
#include "scan/service/page_store.h"
#include "scan/service/scan_lifecycle.h"
#include "storage/material_store.h"

namespace mireudam::scan {
namespace {

constexpr std::uint32_t kDefaultSide = 1400;
constexpr std::uint32_t kSmallestSide = 200;
constexpr std::uint32_t kLargestSide = 3200;

// The teacher's hidden areas of the page in the scan state: every entry for the page, in order.
std::vector<storage::RelBox> state_marks(const storage::ScanState& state, std::uint32_t page) {
  std::vector<storage::RelBox> marks;
  // A page can have several entries, because mark_scan_page appends a new one for each call
  // instead of extending an old one.
  for (const storage::ScanPageMarks& entry : state.marks) {
    if (entry.page == page) marks.insert(marks.end(), entry.marks.begin(), entry.marks.end());
  }
  return marks;
}

// The kept page with the scan state's hidden areas, when the scan waits for review and the page
// store holds the page; none otherwise.
std::optional<Result<ocr::RgbPicture>> kept_source(const std::filesystem::path& data_dir,
                                                   const storage::Material& material,
                                                   std::uint32_t page) {
  // While a scan is still running, or without a scan state, the page store is passed over and the
  // live session gets its turn.
  if (!material.scan_state || material.scan_state->step != storage::ScanStep::kWaiting) {
    return std::nullopt;
  }
  const auto path = material_page_store_path(data_dir, material);
  if (!path) return std::nullopt;
  std::optional<std::string> kept = read_page_store(*path, page);
  if (!kept) return std::nullopt;
  auto painted = paint_page_marks(std::move(*kept), state_marks(*material.scan_state, page));
  // A painting failure is returned as a filled optional holding an error. Returning nullopt here
  // would let a later source show the page without these marks.
  if (!painted) return Result<ocr::RgbPicture>(fail(std::move(painted).error()));
  return ocr::decode_picture(*painted);
}

// A copy of the live session's entry for the page, taken under the mutex; none without one.
Result<std::optional<ScanPageEntry>> session_entry(ScanSessions& sessions, std::string_view id,
                                                   std::uint32_t page) {
  // The session pointer and the page iterator below are used only while this guard holds the
  // mutex. The caller gets a copy of the entry, so it can render after the guard is gone.
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  const ScanSession* session = guard->find(id);
  if (session == nullptr) return std::optional<ScanPageEntry>();
  const auto entry = session->pages.find(page);
  if (entry == session->pages.end()) return std::optional<ScanPageEntry>();
  return std::optional<ScanPageEntry>(entry->second);
}

Result<ocr::RgbPicture> preview_picture(const ScanPreviewContext& context,
                                        const storage::Material& material, std::uint32_t page) {
  const std::filesystem::path& data_dir = context.store.paths().data_dir;
  // The condition tests the optional, not the Result inside it, so an error from the kept page is
  // returned as it is and no other source is tried.
  if (auto kept = kept_source(data_dir, material, page)) return std::move(*kept);
  auto entry = session_entry(context.sessions, material.meta.id, page);
  if (!entry) return fail(std::move(entry).error());
  // Two layers again: a failed Result was handled above, and here the inner optional tells whether
  // the session has the page. The second asterisk reaches the entry itself.
  if (*entry) return scan_render(context.services, **entry);
  // Last resort, reached when neither the page store nor a session supplied the page. The scan
  // state's marks are not painted on this one.
  auto stored = read_masked_page(data_dir, material, page);
  if (!stored) return fail(std::move(stored).error());
  return ocr::decode_picture(*stored);
}

}  // namespace

const std::string_view kNoPreviewPicture = "쪽 그림을 만들지 못했습니다.";

// A request without side leaves the field empty, which preview_side turns into the default.
const json::StructReader<ScanPreviewInput>& describe(std::type_identity<ScanPreviewInput>) {
  static const auto reader = json::StructReader<ScanPreviewInput>("ScanPreviewInput")
                                 .required("id", &ScanPreviewInput::id)
                                 .required("page", &ScanPreviewInput::page)
                                 .optional("side", &ScanPreviewInput::side)
                                 .short_arrays();
  return reader;
}

std::uint32_t preview_side(std::optional<std::uint32_t> side) {
  if (!side) return kDefaultSide;
  // Out-of-range requests are adjusted, not refused: 100 becomes 200, 5000 becomes 3200, and 900
  // stays 900.
  return std::clamp(*side, kSmallestSide, kLargestSide);
}

Result<std::string> preview_scan_page(const ScanPreviewContext& context,
                                      const ScanPreviewInput& input) {
  const std::uint32_t side = preview_side(input.side);
  auto material = storage::get_material(context.store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  auto picture = preview_picture(context, *material, input.page);
  if (!picture) return fail(std::move(picture).error());
  // The scaler reports failure by an empty optional without a reason, so one fixed sentence stands
  // for whatever went wrong.
  std::optional<std::string> answer = scaled_jpeg_base64(*picture, side);
  if (!answer) return fail(std::string(kNoPreviewPicture));
  return std::move(*answer);
}

}  // namespace mireudam::scan
