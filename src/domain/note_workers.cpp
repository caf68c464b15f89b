/*
 * Runs the list, save and delete of notes against the record store. The list copies live notes
 * under the read lock and sorts the copies; the save and the delete take the write lock and both
 * end in storage::save_note. Content rules are left to is_note_date and note_from_input, while the
 * checks that depend on stored records are made here, under the lock.
 */
#include "domain/note_workers.h"

#include <algorithm>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "util/timestamp.h"

namespace mireudam::domain {

namespace {

// Newest date first, and within one day the note created last comes first.
bool listed_before(const storage::Note& a, const storage::Note& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.meta.created_at > b.meta.created_at;
}

// The index supplies ids only, so each is looked up again and dropped unless its note is live.
void add_live_notes(const storage::RecordStoreState& state, const storage::IdSet& ids,
                    std::vector<storage::Note>& out) {
  for (const std::string& id : ids) {
    if (const storage::Note* note = find_live(state.notes, id)) out.push_back(*note);
  }
}

}  // namespace

std::vector<storage::Note> note_list_worker(const storage::RecordStore& store,
                                            const NoteQuery& query) {
  // Held until the function returns, since `state` and `group` refer to the store's own memory.
  auto locked = store.read();
  const storage::RecordStoreState& state = locked.state();
  std::vector<storage::Note> notes;
  if (query.student_id) {
    add_live_notes(state, storage::ids_in(state.indexes.notes_by_student, *query.student_id),
                   notes);
  } else if (query.class_id) {
    const storage::Class* group = find_live(state.classes, *query.class_id);
    // An unknown or deleted class gives an empty list, not an error.
    if (group == nullptr) return notes;
    for (const std::string& member : drop_repeated(group->member_ids)) {
      add_live_notes(state, storage::ids_in(state.indexes.notes_by_student, member), notes);
    }
  } else {
    for (const auto& [id, note] : state.notes) {
      if (note.meta.live()) notes.push_back(note);
    }
  }
  std::stable_sort(notes.begin(), notes.end(), listed_before);
  return notes;
}

Result<storage::Note> note_save_worker(storage::RecordStore& store, NoteInput input) {
  // Needs nothing from the store, so a malformed date fails without waiting for the lock.
  if (!is_note_date(input.date)) return fail(std::string(kNoteDateInvalid));
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  if (find_live(state.students, input.student_id) == nullptr) {
    return fail(std::string(kStudentNotFound));
  }
  if (input.id && find_live(state.notes, *input.id) == nullptr) {
    return fail(std::string(kRecordNotFound));
  }
  if (input.id) {
    // An edit that leaves out a privacy flag keeps the stored one: a withheld note never
    // reaches an AI by omission.
    const storage::NoteFields& stored = find_live(state.notes, *input.id)->fields;
    // Must run before note_from_input, which sees only the input and would store an omitted flag
    // as absent.
    if (!input.fields.ai_excluded) input.fields.ai_excluded = stored.ai_excluded;
    if (!input.fields.sensitive) input.fields.sensitive = stored.sensitive;
  }
  // Read before `input` is moved from; without a value the caller states no expected revision.
  const std::optional<std::uint64_t> expected_rev = input.expected_rev;
  return storage::save_note(state, note_from_input(std::move(input)), expected_rev);
}

Result<void> note_delete_worker(storage::RecordStore& store, std::string_view note_id) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Note* stored = find_live(state.notes, note_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  storage::Note note = *stored;
  note.meta.deleted_at = util::now_timestamp(state.context().clock);
  // Passing no expected revision lets the delete go ahead whatever revision the note has reached.
  auto saved = storage::save_note(state, std::move(note), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
