/*
 * Finds, lists, saves and restores the drafts held in the record store. A save and a restore each
 * build a changed copy of a draft under the write lock and pass it to storage::save_draft before
 * that lock is released, so the checks and the write see the same state. In both, the new status
 * is derived from the new text, the old status and the old text, which is why the current text is
 * replaced late. Functions that take a store lock it themselves, while those that take a state
 * return pointers into it and rely on the caller's lock.
 */
#include "domain/draft_workers.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "text/utf8.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::domain {

using storage::Draft;
using storage::DraftStatus;
using storage::DraftVersion;

namespace {

// White space alone counts as blank, so a class id of two spaces is refused for a per-class
// section and a skeleton of blank lines is not kept.
bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// The version a snapshot save appends: the input's own fields, the extras as their rules say.
DraftVersion snapshot_version(const storage::StoreContext& context, const DraftSaveInput& input,
                              DraftVersionExtras extras) {
  DraftVersion version;
  version.id = util::new_ulid(context.clock, context.random);
  version.at = util::now_timestamp(context.clock);
  version.text = input.text;
  version.source = input.source;
  version.ai_request_id = input.ai_request_id;
  // Empty values are stored as absent here and below, so a reader of a version meets either real
  // content or no value. An empty list, a blank skeleton and a target of 0 all end up as none.
  if (input.sentences && !input.sentences->empty()) version.sentences = input.sentences;
  if (input.skeleton && !is_blank(*input.skeleton)) version.skeleton = input.skeleton;
  version.thread = trimmed_unless_blank(extras.thread);
  version.short_reason = trimmed_unless_blank(extras.short_reason);
  if (extras.ask && !extras.ask->empty()) version.ask = std::move(extras.ask);
  version.mode = trimmed_unless_blank(extras.mode);
  if (extras.target && *extras.target != 0) version.target = extras.target;
  return version;
}

// The live draft of the key as a working copy, or a new draft of that key (no id, rev 0, empty
// text, no versions, status empty). A deleted draft of the key is never revived.
Draft working_draft(const storage::RecordStoreState& state, const DraftSaveInput& input) {
  const storage::DraftKey key{input.student_id, input.section_key, input.class_id};
  // Returning by value copies the stored record, so the caller's edits reach the store only
  // through save_draft, and a failed save leaves the stored draft as it was.
  if (const Draft* stored = find_draft_by_key(state, key)) return *stored;
  Draft draft;
  draft.student_id = input.student_id;
  draft.section_key = input.section_key;
  draft.class_id = input.class_id;
  return draft;
}

// The summary carries the number of versions in place of the versions themselves. The number is
// capped at the largest 32-bit value before the cast, so it cannot wrap round to a small one.
DraftSummary summary_of(const Draft& draft) {
  constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
  return DraftSummary{draft.meta,
                      draft.student_id,
                      draft.section_key,
                      draft.class_id,
                      draft.current,
                      draft.status,
                      draft.ignored_lint_ids,
                      static_cast<std::uint32_t>(std::min(draft.versions.size(), kMaxCount))};
}

bool listed_before(const DraftSummary& a, const DraftSummary& b) {
  // std::optional orders none before every text; texts compare by their bytes.
  return std::tie(a.student_id, a.section_key, a.class_id) <
         std::tie(b.student_id, b.section_key, b.class_id);
}

}  // namespace

const storage::SectionDef* find_section_def(const storage::RecordStoreState& state,
                                            std::string_view section_key) {
  // The returned pointer refers to an element of this sequence, so the sequence must belong to the
  // state and outlive the loop.
  for (const storage::SectionDef& section : storage::sections_for_year(state)) {
    if (section.key == section_key) return &section;
  }
  return nullptr;
}

const Draft* find_draft_by_key(const storage::RecordStoreState& state,
                               const storage::DraftKey& key) {
  // The index yields only an id. A key without an id and an id without a live draft both give
  // null, so callers need a single test.
  const std::optional<std::string> id = storage::draft_id_by_key(state.indexes, key);
  if (!id) return nullptr;
  return find_live(state.drafts, *id);
}

storage::DraftKey draft_key_for_section(const storage::RecordStoreRead& store,
                                        std::string_view student_id, std::string_view section_key) {
  // The key starts without a class and leaves in that form for an unknown section, a section
  // written once per student, or a student without classes.
  storage::DraftKey key{std::string(student_id), std::string(section_key), std::nullopt};
  const std::optional<storage::SectionDef> section = store.section_def_by_key(section_key);
  if (!section || !section->per_class) return key;
  const std::vector<storage::Class> classes = store.classes_of_student(student_id);
  auto first_of = [&](storage::ClassKind kind) -> const storage::Class* {
    for (const storage::Class& record : classes) {
      if (record.kind == kind) return &record;
    }
    return nullptr;
  };
  // With class A of the homeroom kind listed before class B of the section's own kind, B is
  // chosen. With A alone, A is chosen, and when neither kind occurs the first class of the list is
  // taken.
  const storage::Class* chosen = first_of(section->scope);
  if (chosen == nullptr) chosen = first_of(storage::ClassKind::kHomeroom);
  if (chosen == nullptr && !classes.empty()) chosen = &classes.front();
  if (chosen != nullptr) key.class_id = chosen->meta.id;
  return key;
}

std::optional<Draft> get_draft_by_key(const storage::RecordStore& store,
                                      const storage::DraftKey& key) {
  // The lock lasts until the function returns, and the result is copied before that, so the caller
  // never holds a pointer into the store.
  auto locked = store.read();
  const Draft* found = find_draft_by_key(locked.state(), key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::vector<DraftSummary> draft_list_worker(const storage::RecordStore& store,
                                            const DraftQuery& query) {
  auto locked = store.read();
  const storage::RecordStoreState& state = locked.state();
  std::unordered_set<std::string_view> members;  // views into the class, held under the lock
  if (query.class_id) {
    // When the class is not live, the member set stays empty: drafts that carry its id are still
    // listed, but no class-less draft is.
    if (const storage::Class* group = find_live(state.classes, *query.class_id)) {
      members.insert(group->member_ids.begin(), group->member_ids.end());
    }
  }
  std::vector<DraftSummary> summaries;
  for (const auto& [id, draft] : state.drafts) {
    if (!draft.meta.live()) continue;
    if (query.student_id && draft.student_id != *query.student_id) continue;
    if (query.class_id) {
      // A draft with a class of its own is judged by that id alone, so a member's draft for
      // another class stays out. Membership decides only for drafts without a class.
      const bool of_class =
          draft.class_id ? *draft.class_id == *query.class_id : members.contains(draft.student_id);
      if (!of_class) continue;
    }
    summaries.push_back(summary_of(draft));
  }
  std::stable_sort(summaries.begin(), summaries.end(), listed_before);
  return summaries;
}

Result<Draft> draft_save_worker(storage::RecordStore& store, DraftSaveInput input) {
  return draft_save_with_extras(store, std::move(input), {});
}

Result<Draft> draft_save_with_extras(storage::RecordStore& store, DraftSaveInput input,
                                     DraftVersionExtras extras) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  if (find_live(state.students, input.student_id) == nullptr) {
    return fail(std::string(kStudentNotFound));
  }
  const storage::SectionDef* section = find_section_def(state, input.section_key);
  if (section == nullptr) return fail(unknown_section_sentence(input.section_key));
  // Only a per-class section demands a class id. For other sections the id, given or absent, goes
  // into the draft key as it came.
  if (section->per_class && (!input.class_id || is_blank(*input.class_id))) {
    return fail(per_class_section_sentence(section->label));
  }
  // This refuses only an explicit request for the final status. Without a requested status,
  // derive_draft_status decides below.
  if (input.status == DraftStatus::kFinal) return fail(std::string(kFinalOnlyAtConfirmation));

  Draft draft = working_draft(state, input);
  // This must run while draft.current still holds the old text, since the status depends on
  // comparing against it.
  draft.status =
      input.status ? *input.status : derive_draft_status(input.text, draft.status, draft.current);
  // An absent list leaves the stored ids alone, while a given list replaces them. A list with
  // nothing left after cleaning clears them to none.
  if (input.ignored_lint_ids) {
    std::vector<std::string> kept = clean_text_list(*input.ignored_lint_ids);
    draft.ignored_lint_ids = kept.empty() ? std::nullopt : std::optional(std::move(kept));
  }
  if (input.snapshot) {
    // The version records the incoming text, not the text being replaced. Pruning follows the
    // append so that the new version is counted too.
    draft.versions.push_back(snapshot_version(state.context(), input, std::move(extras)));
    prune_draft_versions(draft.versions, {});
  }
  // The text is moved out last, because the status and the snapshot above both read it.
  draft.current = std::move(input.text);
  // The expected revision is compared inside save_draft. A stale one therefore fails after all the
  // edits, which have touched only the working copy.
  return storage::save_draft(state, std::move(draft), input.expected_rev);
}

Result<Draft> draft_restore_worker(storage::RecordStore& store, const RestoreVersionInput& input) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const Draft* stored = find_live(state.drafts, input.draft_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  auto restored = std::find_if(stored->versions.begin(), stored->versions.end(),
                               [&](const DraftVersion& v) { return v.id == input.version_id; });
  if (restored == stored->versions.end()) return fail(std::string(kVersionNotFound));

  // The chosen version stays in the history and a copy goes to the end. Restoring v1 from [v1, v2]
  // gives [v1, v2, v3] before pruning, where v3 has the content of v1 under a new id and time.
  DraftVersion copy = *restored;
  copy.id = util::new_ulid(state.context().clock, state.context().random);
  copy.at = util::now_timestamp(state.context().clock);
  Draft draft = *stored;
  // The status needs the old current text, and both this line and the next need copy.text, so they
  // come before the copy is moved into the list.
  draft.status = derive_draft_status(copy.text, draft.status, draft.current);
  draft.current = copy.text;
  draft.versions.push_back(std::move(copy));
  prune_draft_versions(draft.versions, {});
  return storage::save_draft(state, std::move(draft), std::nullopt);
}

}  // namespace mireudam::domain
