// The note rules: listing a student's, a class's or every observation note newest first, saving a
// note rebuilt from its input (the privacy flags kept when left out; members cleaned, defaults
// stored as absent, section keys derived from the area word) and soft-deleting one. The workers are
// what the note commands run; the chat turns, the agent's tools and the trial seed call
// note_save_worker with inputs they build.
//
// Each worker takes the store and locks it itself: the list holds the read lock to the end; the
// save and the delete hold the write lock from the first lookup until the file is written and
// memory updated. A failed change writes nothing. Nothing here emits an event or writes a log
// line.
// Thread rule: thread-safe (through the store's lock); is_note_date is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/note_record.h"
#include "storage/record_store.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::domain {

// Argument `query` of note_list; a member null or absent is not given.
struct NoteQuery {
  std::optional<std::string> student_id;  // wins over class_id
  std::optional<std::string> class_id;
};

// What a caller sends to create or replace a note (argument `input` of note_save). The further
// members are read as a note file's are; metadata members are ignored.
struct NoteInput {
  std::optional<std::string> id;  // none: a new note; "" names no note
  std::string student_id;
  std::optional<std::string> class_id;
  std::string date;
  std::string domain;
  std::string activity;
  std::string evidence;
  std::vector<std::string> tags;
  std::optional<std::uint64_t> expected_rev;
  storage::NoteFields fields;
};

const json::StructReader<NoteQuery>& describe(std::type_identity<NoteQuery>);
const json::StructReader<NoteInput>& describe(std::type_identity<NoteInput>);

// "날짜는 YYYY-MM-DD 형식이어야 합니다."
extern const std::string_view kNoteDateInvalid;

// Whether `text` is a real Gregorian date written "YYYY-MM-DD": four digits, two, two, nothing
// around them (2024-02-29 is, 2024-02-30 and 2024-2-9 are not).
bool is_note_date(std::string_view text);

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
