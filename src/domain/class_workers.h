// The class workers: listing, saving, levelling and soft-deleting the teacher's classes. They are
// what the class commands run and what other parts of the program call directly (the class list:
// chat turns and scan sessions; the save and the levels: the trial seed).
//
// Each worker takes the store and locks it itself: the list holds the read lock while it copies (or writes its answer's text);
// the changes hold the write lock once, from the first lookup until the file is written and
// memory updated. A failed change writes nothing and leaves memory as it was. Nothing here
// touches a record other than the class, emits an event or writes a log line.
// Thread rule: thread-safe (through the store's lock).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/class_rules.h"
#include "json/json_text.h"
#include "storage/records/class_record.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// Every live class, of every school year, in the class list order: school year descending,
// grade ascending, no class number before class 1, class number ascending, name ascending byte
// for byte, then id.
std::vector<storage::Class> class_list_worker(const storage::RecordStore& store);
// The same list as class_list's answer: the compact JSON text of the array, each class written
// by append_class_text straight from the store's records under the read lock, nothing copied.
json::JsonText class_list_text_worker(const storage::RecordStore& store);

// A copy of the live class with exactly this id. Fails with kClassNotFound.
Result<storage::Class> class_get_worker(const storage::RecordStore& store, std::string_view id);

// Creates (no id) or replaces (the id of a live class) a class from the input: the name and the
// subject trimmed (a blank subject is none), member ids without repetitions, activity names
// cleaned; every other field as given. An existing class keeps only its id, `createdAt` and the
// levels of members that remain. Fails, first failure only, with kClassNameMissing (before the
// lock), kClassNotFound, the revision sentence (expected_rev differs from the stored `rev`) or
// the store's write failure.
Result<storage::Class> class_save_worker(storage::RecordStore& store, ClassInput input);

// Sets (level given) or removes (none) the writing level of each listed member, all or nothing,
// and saves the class even when the list is empty. Fails with kClassNotFound, kNotClassMember
// (an id that is not exactly one of the class's members; nothing changes) or the store's write
// failure. No revision check.
Result<storage::Class> class_levels_worker(storage::RecordStore& store, std::string_view class_id,
                                           std::span<const std::string> student_ids,
                                           std::optional<storage::ClassLevel> level);

// Marks the live class deleted (members and levels kept). Fails with kRecordNotFound or the
// store's write failure. No revision check.
Result<void> class_delete_worker(storage::RecordStore& store, std::string_view class_id);

}  // namespace mireudam::domain
