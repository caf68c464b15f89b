/*
 * Applies the teacher's review to a scan: choices for page groups and areas to hide. Each command
 * changes a copy of the material taken under the store's write lock and saves that copy, so an
 * early return leaves the stored record as it was. Choices are merged by group index and the
 * pending count is then worked out again from the kept report. Hidden areas go to two places, the
 * live session's page entry first and the stored scan state after it, since the preview may draw
 * on either.
 */
#include "scan/service/scan_review.h"

#include <algorithm>
#include <utility>

#include "scan/service/kept_result.h"
#include "scan/service/scan_lifecycle.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/records/form_template.h"

namespace mireudam::scan {

const std::string_view kNoUsableMark = "가릴 곳을 끌어서 표시해 주세요.";

const json::StructReader<ScanChooseInput>& describe(std::type_identity<ScanChooseInput>) {
  static const auto reader = json::StructReader<ScanChooseInput>("ScanChooseInput")
                                 .required("id", &ScanChooseInput::id)
                                 .required("choices", &ScanChooseInput::choices);
  return reader;
}

const json::StructReader<ScanMarkInput>& describe(std::type_identity<ScanMarkInput>) {
  static const auto reader = json::StructReader<ScanMarkInput>("ScanMarkInput")
                                 .required("id", &ScanMarkInput::id)
                                 .required("page", &ScanMarkInput::page)
                                 .required("marks", &ScanMarkInput::marks);
  return reader;
}

void sort_choices(std::vector<storage::ScanChoice>& choices) {
  // Choices that share an index keep their relative order.
  std::stable_sort(choices.begin(), choices.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
}

// With group 1 on kCheck, group 2 on kNone, group 3 on a status outside the three below, and one
// choice for index 2, the result is 1: group 1 is open, group 2 is answered and group 3 was not in
// doubt.
std::uint32_t pending_groups(const ScanReport& report,
                             const std::vector<storage::ScanChoice>& choices) {
  std::uint32_t pending = 0;
  for (const ScanGroup& group : report.groups) {
    const bool doubted = group.status == ScanGroupStatus::kCheck ||
                         group.status == ScanGroupStatus::kNone ||
                         group.status == ScanGroupStatus::kUnmatched;
    // A choice counts as an answer by its index alone; what it holds is not looked at.
    const bool answered = std::any_of(choices.begin(), choices.end(), [&](const auto& choice) {
      return choice.index == group.index;
    });
    if (doubted && !answered) ++pending;
  }
  return pending;
}

namespace {

// Erasing before each append makes the last choice for an index win, also within one input: stored
// 1, 2 merged with 2a, 2b gives 1, 2b. Replaced choices move to the end, so the caller sorts
// afterwards.
void merge_into(std::vector<storage::ScanChoice>& stored,
                const std::vector<storage::ScanChoice>& input) {
  for (const storage::ScanChoice& choice : input) {
    std::erase_if(stored, [&](const auto& old) { return old.index == choice.index; });
    stored.push_back(choice);
  }
}

std::vector<storage::RelBox> usable_boxes(const std::vector<storage::RelBox>& boxes) {
  std::vector<storage::RelBox> usable;
  std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(usable), storage::is_usable_box);
  return usable;
}

Result<void> add_to_session(ScanSessions& sessions, std::string_view id, std::uint32_t page,
                            const std::vector<storage::RelBox>& boxes) {
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  ScanSession* session = guard->find(id);
  // No live session, or no entry for the page, is a success: the marks are then kept in the scan
  // state alone.
  if (session == nullptr) return {};
  auto entry = session->pages.find(page);
  if (entry == session->pages.end()) return {};
  auto& marks = entry->second.teacher_marks;
  // Appended to the marks already there, so earlier areas stay hidden.
  marks.insert(marks.end(), boxes.begin(), boxes.end());
  return {};
}

}  // namespace

Result<storage::Material> apply_scan_choices(storage::RecordStore& store,
                                             const ScanChooseInput& input) {
  auto material = storage::get_material(store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  // The report is loaded from disk before the write lock is taken, so other users of the store do
  // not wait for the file.
  auto kept = load_kept(store.paths().data_dir, *material);
  if (!kept) return fail(std::move(kept).error());

  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), input.id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  storage::Material copy = *stored;
  // Checked on the copy read under the lock, because the scan may have been stopped or started
  // again since the first lookup.
  if (!copy.scan_state || copy.scan_state->step != storage::ScanStep::kWaiting) {
    return fail(std::string(kNoKeptResult));
  }
  storage::ScanState& state = *copy.scan_state;
  merge_into(state.choices, input.choices);
  sort_choices(state.choices);
  // Counted anew from all stored choices instead of lowered by the number received, so answering
  // the same group twice does not reduce it twice.
  state.pending = pending_groups(kept->report, state.choices);
  return storage::save_material(locked.state(), std::move(copy));
}

Result<storage::Material> mark_scan_page(storage::RecordStore& store, ScanSessions& sessions,
                                         const ScanMarkInput& input) {
  // Unusable boxes are dropped silently as long as one usable box remains; with none left the call
  // ends before the session or the store is touched.
  std::vector<storage::RelBox> boxes = usable_boxes(input.marks);
  if (boxes.empty()) return fail(std::string(kNoUsableMark));
  // The session copies the boxes, so this has to come before they are moved into the scan state
  // below. The checks under the write lock run later and do not undo it.
  if (auto added = add_to_session(sessions, input.id, input.page, boxes); !added) {
    return fail(std::move(added).error());
  }

  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), input.id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  if (!scannable(*stored)) return fail(std::string(kNotPagePictures));
  storage::Material copy = *stored;
  if (!copy.scan_state) return fail(std::string(kNoKeptResult));
  // One entry per call, even when the page already has one; readers of the marks have to gather
  // all entries of a page.
  copy.scan_state->marks.push_back(storage::ScanPageMarks{input.page, std::move(boxes)});
  return storage::save_material(locked.state(), std::move(copy));
}

}  // namespace mireudam::scan
