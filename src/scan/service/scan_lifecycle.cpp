/*
 * Starts and abandons scans of a material and reports which recognition is available. A start
 * first reads the material and its roster from the store and holds the requested assignment
 * against both, then drops the material's live session, and last replaces the scan state under the
 * store's write lock. A stop takes the same last two steps without the checks. Because the first
 * copy of a material is read before the write lock is held, both look the material up again under
 * that lock and edit the fresh copy.
 */
#include "scan/service/scan_lifecycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "domain/material_class.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "util/timestamp.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kNotOnRoster = "그 학생이 이 반 명단에 없어요.";
constexpr std::string_view kEmptyRoster = "반 명단이 비어 있어요.";

// Kinds other than kOne and kOrder pass unchecked, without a look at the roster or the page count.
Result<void> check_assignment(const storage::Material& material,
                              const std::vector<domain::ScanRosterRow>& roster,
                              const storage::ScanAssign& assign) {
  using Kind = storage::ScanAssignKind;
  if (assign.kind == Kind::kOne) {
    // An empty roster lists nobody, so for kOne it answers kNotOnRoster, not kEmptyRoster.
    const bool listed = std::any_of(roster.begin(), roster.end(), [&](const auto& row) {
      return row.id == assign.student_id;
    });
    if (!listed) return fail(std::string(kNotOnRoster));
    return {};
  }
  if (assign.kind != Kind::kOrder) return {};
  if (roster.empty()) return fail(std::string(kEmptyRoster));
  // Counts roster rows rather than subtracting the number of absences, so an absent id that is
  // repeated or not on the roster changes nothing: 20 rows with absences A, A and a stranger give
  // 19.
  const auto present = static_cast<std::uint64_t>(
      std::count_if(roster.begin(), roster.end(), [&](const auto& row) {
        return std::find(assign.absent.begin(), assign.absent.end(), row.id) == assign.absent.end();
      }));
  // A page count per student of 0 is treated as 1.
  const std::uint64_t per = std::max<std::uint64_t>(assign.per, 1);
  // A material whose scan kind is kImage counts as one page, whatever its pages field holds.
  const std::uint64_t file_pages =
      material.scan == storage::ScanKind::kImage ? 1 : std::uint64_t{material.pages};
  // The pages must match exactly, with none left over: 18 present at 2 pages each pass with a file
  // of 36 pages and fail with 35 or 37. With everyone absent the product is 0, which no file with
  // pages matches.
  if (present * per != file_pages) {
    return fail(fmt::format("{}명 × {}쪽 = {}쪽인데 파일은 {}쪽이에요.", present, per,
                            present * per, file_pages));
  }
  return {};
}

// The guard ends with this function, so callers go on to the store's write lock without holding
// the sessions mutex.
Result<void> remove_session(ScanSessions& sessions, std::string_view id) {
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  guard->remove(id);
  return {};
}

}  // namespace

const std::string_view kHandNote = "손글씨 인식 모델이 없어요. 학생은 직접 골라 주세요.";
const std::string_view kNotPagePictures = "사진이나 스캔본만 살펴볼 수 있어요.";

nlohmann::ordered_json read_scan_status(const ScanServices& services) {
  ScanStatus status;
  // Both checks share one try, so a throw from the second also discards what the first one found.
  try {
    status.hand = scan_hand_present(services);
    status.ocr = scan_ocr_available(services);
  } catch (...) {
    return nlohmann::ordered_json{{"ocr", false}, {"hand", false}};
  }
  nlohmann::ordered_json out{{"ocr", status.ocr}, {"hand", status.hand}};
  if (!status.hand) out["handNote"] = kHandNote;
  return out;
}

const json::StructReader<ScanStartInput>& describe(std::type_identity<ScanStartInput>) {
  // Built on the first call and kept until the program ends, which is what makes returning a
  // reference valid.
  static const auto reader = json::StructReader<ScanStartInput>("ScanStartInput")
                                 .required("id", &ScanStartInput::id)
                                 .required("assign", &ScanStartInput::assign);
  return reader;
}

bool scannable(const storage::Material& material) {
  return material.scan.has_value() || material.kind == storage::MaterialKind::kImage;
}

Result<storage::Material> start_scan(storage::RecordStore& store, ScanSessions& sessions,
                                     const ScanStartInput& input) {
  auto material = storage::get_material(store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  const domain::ClassRoster roster = domain::class_roster_rows(store, *material);
  if (auto checked = check_assignment(*material, roster.rows, input.assign); !checked) {
    return fail(std::move(checked).error());
  }
  // From here on a failure leaves the session removed even though no new scan state has been
  // saved, so this must stay behind the checks above.
  if (auto removed = remove_session(sessions, input.id); !removed) {
    return fail(std::move(removed).error());
  }
  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), input.id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  storage::Material copy = *stored;
  // Without a batch send_scanned_page refuses the material's pages, so results of an earlier scan
  // do not go out while a new one runs.
  copy.batch.reset();
  // A fresh state instead of an edited one: the choices, marks and pending count of an earlier
  // scan go with it.
  storage::ScanState state;
  state.assign = input.assign;
  state.step = storage::ScanStep::kRunning;
  state.started_at = util::now_timestamp(store.context().clock);
  copy.scan_state = std::move(state);
  return storage::save_material(locked.state(), std::move(copy));
}

Result<storage::Material> stop_scan(storage::RecordStore& store, ScanSessions& sessions,
                                    std::string_view id) {
  if (auto removed = remove_session(sessions, id); !removed) return fail(std::move(removed).error());
  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  storage::Material copy = *stored;
  // A state in another step, such as one waiting for review, keeps its choices and marks. A batch
  // cleared by start_scan does not come back here.
  if (copy.scan_state && copy.scan_state->step == storage::ScanStep::kRunning) {
    copy.scan_state.reset();
  }
  return storage::save_material(locked.state(), std::move(copy));
}

}  // namespace mireudam::scan
