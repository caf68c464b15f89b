// The note workers: listing a student's, a class's or every observation note newest first, saving
// a note rebuilt from its input (note_from_input; an edit keeps the privacy flags it leaves out)
// and soft-deleting one. They are what the note commands run; the chat turns, the agent's tools
// and the trial seed call note_save_worker with inputs they build.
//
// Each worker takes the store and locks it itself: the list holds the read lock to the end; the
// save and the delete hold the write lock from the first lookup until the file is written and
// memory updated. A failed change writes nothing. Nothing here emits an event or writes a log
// line.
// Thread rule: thread-safe (through the store's lock).
#pragma once

#include <string_view>
#include <vector>

#include "domain/note_rules.h"
#include "storage/records/note_record.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// The live notes of the student (the index's, whatever the student's own state), of every member
// of the live class (whatever the note's own class; a deleted or unknown class gives none), or
// of the whole store, sorted stably by `date` then `createdAt`, both descending byte for byte.
std::vector<storage::Note> note_list_worker(const storage::RecordStore& store,
                                            const NoteQuery& query);

// Saves the note built from the input alone: a member the input leaves out is absent afterwards,
// whatever the stored note held, except `aiExcluded` and `sensitive`, which an edit that leaves
// them out (or gives null) keeps as stored. Fails, first failure only, with kNoteDateInvalid
// (before the lock), kStudentNotFound, kRecordNotFound (an id given, even "", that names no live
// note), the revision sentence or the store's write failure.
Result<storage::Note> note_save_worker(storage::RecordStore& store, NoteInput input);

// Marks the live note deleted; nothing that refers to it changes. Fails with kRecordNotFound or
// the store's write failure. No revision check.
Result<void> note_delete_worker(storage::RecordStore& store, std::string_view note_id);

}  // namespace mireudam::domain
