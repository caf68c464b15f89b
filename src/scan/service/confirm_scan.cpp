/*
 * Turns a waiting scan result and the teacher's choices into a batch stored on the material. The
 * pages are worked out from a snapshot of the scan state, before the write lock is taken. The
 * session is then removed, and under the write lock the stored state is compared with the
 * snapshot, so a batch made from an outdated scan is not saved. batch_pages does the part that
 * needs neither store nor sessions.
 */
#include "scan/service/confirm_scan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "domain/material_class.h"
#include "scan/form/saved_forms.h"
#include "scan/service/scan_lifecycle.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "util/timestamp.h"

namespace mireudam::scan {

const std::string_view kMarksAddedMeanwhile =
    "확인하는 사이에 가릴 곳이 더해졌어요. 다시 확인해 주세요.";

const json::StructReader<ScanConfirmInput>& describe(std::type_identity<ScanConfirmInput>) {
  static const auto reader = json::StructReader<ScanConfirmInput>("ScanConfirmInput")
                                 .required("id", &ScanConfirmInput::id)
                                 .required("groups", &ScanConfirmInput::groups)
                                 .defaulted("saveForm", &ScanConfirmInput::save_form)
                                 .defaulted("keep", &ScanConfirmInput::keep);
  return reader;
}

// A new choice replaces the stored one for the same group, and the last one wins if `input`
// repeats a group. Stored 1 to A and 2 to B with input 2 to C gives 1 to A and 2 to C.
std::vector<storage::ScanChoice> merge_choices(const std::vector<storage::ScanChoice>& stored,
                                               const std::vector<storage::ScanChoice>& input) {
  std::vector<storage::ScanChoice> merged = stored;
  for (const storage::ScanChoice& choice : input) {
    std::erase_if(merged, [&](const auto& old) { return old.index == choice.index; });
    merged.push_back(choice);
  }
  return merged;
}

namespace {

struct GroupOwner {
  std::optional<std::string> student_id;
  bool excluded = false;
};

// A choice replaces the report's student entirely: one that names no student leaves the group
// without an owner and does not fall back to the report.
GroupOwner group_owner(const ScanGroup& group, const std::vector<storage::ScanChoice>& choices,
                       const std::vector<std::string>& class_ids) {
  GroupOwner owner;
  const auto choice = std::find_if(choices.begin(), choices.end(),
                                   [&](const auto& c) { return c.index == group.index; });
  if (choice != choices.end()) {
    owner.student_id = choice->student_id;
    owner.excluded = choice->exclude;
  } else {
    owner.student_id = group.student_id;
  }
  // A student who is not in the class roster is dropped, while the exclusion stays as chosen.
  if (owner.student_id &&
      std::find(class_ids.begin(), class_ids.end(), *owner.student_id) == class_ids.end()) {
    owner.student_id.reset();
  }
  return owner;
}

std::vector<storage::RelBox> page_marks(const std::vector<storage::ScanPageMarks>& marks,
                                        std::uint32_t page) {
  std::vector<storage::RelBox> boxes;
  for (const storage::ScanPageMarks& entry : marks) {
    if (entry.page == page) boxes.insert(boxes.end(), entry.marks.begin(), entry.marks.end());
  }
  return boxes;
}

storage::ScanBatchPage batch_page(const Kept& kept, std::uint32_t n, const GroupOwner& owner,
                                  const std::vector<storage::ScanPageMarks>& marks) {
  storage::ScanBatchPage page;
  page.n = n;
  page.marks = page_marks(marks, n);
  const auto& unreadable = kept.report.unreadable;
  const bool unread = std::find(unreadable.begin(), unreadable.end(), n) != unreadable.end();
  // An unreadable page is left out unless it has marks of its own, or its group was excluded
  // anyway.
  if (owner.excluded || (unread && page.marks.empty())) page.excluded = true;
  page.student_id = owner.student_id;
  // Counts the marks set by hand and adds those already painted on the kept page: 2 marks and 3
  // painted places give 5.
  page.painted = static_cast<std::uint32_t>(page.marks.size());
  const auto kept_page = std::find_if(kept.pages.begin(), kept.pages.end(),
                                      [&](const KeptPage& p) { return p.n == n; });
  if (kept_page != kept.pages.end()) {
    page.painted += kept_page->painted;
    page.stamped = kept_page->stamped;
  }
  return page;
}

// The sessions lock is released on return, so confirm_scan does not hold it while it takes the
// store's write lock.
Result<void> remove_session(ScanSessions& sessions, std::string_view id) {
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  guard->remove(id);
  return {};
}

// Whether the stored scan state is still the one the batch was made from.
bool same_scan(const std::optional<storage::ScanState>& stored,
               const storage::ScanState& snapshot) {
  // Another scan of the same material could be waiting by now, so the start time is compared as
  // well as the step.
  return stored && stored->step == storage::ScanStep::kWaiting &&
         stored->started_at == snapshot.started_at;
}

}  // namespace

std::vector<storage::ScanBatchPage> batch_pages(const Kept& kept,
                                                const std::vector<storage::ScanChoice>& choices,
                                                const std::vector<storage::ScanPageMarks>& marks,
                                                const std::vector<std::string>& class_ids) {
  std::vector<storage::ScanBatchPage> pages;
  for (const ScanGroup& group : kept.report.groups) {
    const GroupOwner owner = group_owner(group, choices, class_ids);
    for (const std::uint32_t n : group.pages) pages.push_back(batch_page(kept, n, owner, marks));
  }
  // Groups need not hold consecutive pages, so the batch is put back into page order. Equal page
  // numbers keep the order of their groups.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const auto& a, const auto& b) { return a.n < b.n; });
  return pages;
}

Result<storage::Material> confirm_scan(storage::RecordStore& store, ScanSessions& sessions,
                                       const ScanConfirmInput& input,
                                       const std::function<void()>& before_session) {
  auto material = storage::get_material(store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  std::vector<std::string> class_ids;
  for (const auto& row : domain::class_roster_rows(store, *material).rows) {
    class_ids.push_back(row.id);
  }
  if (!material->scan_state || material->scan_state->step != storage::ScanStep::kWaiting) {
    return fail(std::string(kNoKeptResult));
  }
  // A copy, because the batch is built from this state and the stored one is compared with it
  // later.
  const storage::ScanState snapshot = *material->scan_state;
  auto kept = load_kept(store.paths().data_dir, *material);
  if (!kept) return fail(std::move(kept).error());

  storage::ScanBatch batch;
  batch.pages =
      batch_pages(*kept, merge_choices(snapshot.choices, input.groups), snapshot.marks, class_ids);
  if (input.save_form && kept->form && !kept->form_saved_before) {
    if (auto saved = save_form(store, *kept->form); !saved) return fail(std::move(saved).error());
  }
  if (kept->form) batch.form_id = kept->form->id;
  batch.confirmed_at = util::now_timestamp(store.context().clock);
  // Runs after the batch is built and before this function takes the sessions lock or the write
  // lock.
  if (before_session) before_session();

  if (auto removed = remove_session(sessions, input.id); !removed) {
    return fail(std::move(removed).error());
  }
  // The write lock is held from here to the return, so the checks and the save see the same state.
  // The material is looked up again because it may have gone or changed since the first read.
  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), input.id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  if (!same_scan(stored->scan_state, snapshot)) return fail(std::string(kNoKeptResult));
  // The batch holds only the marks of the snapshot. With `keep` the scan state stays and the added
  // marks with it; without it the state is dropped below and they would be lost, so the
  // confirmation is refused.
  const bool marks_added = stored->scan_state->marks != snapshot.marks;
  if (marks_added && !input.keep) return fail(std::string(kMarksAddedMeanwhile));
  // The stored material is read-only here, so the batch and the cleared scan state go into a copy
  // that is saved as a whole.
  storage::Material copy = *stored;
  copy.batch = std::move(batch);
  if (!input.keep) copy.scan_state.reset();
  return storage::save_material(locked.state(), std::move(copy));
}

}  // namespace mireudam::scan
