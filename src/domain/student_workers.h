// The student workers: listing, saving and soft-deleting students under their unique live student
// key ("2026-1-3-15"). They are what the student commands run; the trial seed calls
// student_save_worker.
//
// Each worker takes the store and locks it itself: the list holds the read lock while it sorts
// and copies (or writes its answer's text); the save and the delete hold the write lock once,
// from the first lookup until the file is written and memory updated, so two saves can never
// leave two live students with one key. A failed change writes nothing. Nothing here touches a
// class or a note, emits an event or writes a log line.
// Thread rule: thread-safe (through the store's lock).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/student_rules.h"
#include "json/json_text.h"
#include "storage/record_store.h"
#include "storage/records/student_record.h"
#include "util/result.h"

namespace mireudam::domain {

// The live students of every school year (no class), or the live members of the live class in
// member order (each once; unknown and deleted ids passed over), sorted stably by school year,
// grade, class number and number. Fails with kClassNotFound.
// No query, or one without a class id, lists every school year.
Result<std::vector<storage::Student>> student_list_worker(const storage::RecordStore& store,
                                                          const std::optional<StudentQuery>& query);
// The same list as student_list's answer: the compact JSON text of the array, each student
// written by append_student_text straight from the store's records under the read lock, so no
// record is copied. The same failure.
Result<json::JsonText> student_list_text_worker(const storage::RecordStore& store,
                                                const std::optional<StudentQuery>& query);

// A copy of the live student with exactly this id. Fails with kStudentNotFound.
Result<storage::Student> student_get_worker(const storage::RecordStore& store, std::string_view id);

// Creates (no id) or changes (the id of a live student) a student. Checks in this order, the
// first failure answering: kStudentNameMissing, kKeywordCapExceeded, kStudentNumbersZero (these
// three before the lock), kStudentNotFound, key_taken_sentence (another live student has the
// key), kSelfAsPreviousStudent, kPreviousStudentMissing, the revision sentence, the store's write
// failure.
Result<storage::Student> student_save_worker(storage::RecordStore& store, StudentInput input);

// Marks the live student deleted, which frees its key; its classes keep listing it. Fails with
// kRecordNotFound or the store's write failure. No revision check.
Result<void> student_delete_worker(storage::RecordStore& store, std::string_view student_id);

}  // namespace mireudam::domain
