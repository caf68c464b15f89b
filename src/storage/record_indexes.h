// The four lookup indexes over the store's live records: the student of a student key, the
// classes that list a student, the notes of a student, and the draft of a (student, section key,
// class) key. They hold live records only and live inside the store's state, under its lock:
// every function here expects the caller to hold it (the write lock for the changes). The maps
// hash with a per-process key; nothing lists an index as a whole.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/records/class_record.h"
#include "storage/records/draft_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "util/seeded_hash.h"

namespace mireudam::storage {

// Ids in ascending byte order, each once.
using IdSet = std::set<std::string, std::less<>>;

// DraftKey and draft_key() come with the draft record.

struct DraftKeyHash {
  std::size_t operator()(const DraftKey& key) const;
};

template <class Value>
using TextMap = std::unordered_map<std::string, Value, util::SeededStringHash, std::equal_to<>>;

struct RecordIndexes {
  TextMap<std::string> students_by_key;  // student key -> id of one live student
  TextMap<IdSet> classes_by_member;      // student id -> live classes listing it
  TextMap<IdSet> notes_by_student;       // student id -> its live notes
  std::unordered_map<DraftKey, std::string, DraftKeyHash> drafts_by_key;
};

// Adding: each does nothing for a deleted record.
void index_class(RecordIndexes& indexes, const Class& record);
void index_note(RecordIndexes& indexes, const Note& record);
// Maps the key to this record's id, replacing the id it held.
void index_draft(RecordIndexes& indexes, const Draft& record);
void index_student_key(RecordIndexes& indexes, const Student& record);

// Removes `id` from the set of `key`, and the entry once its set is empty.
void unindex_from_set(TextMap<IdSet>& index, std::string_view key, std::string_view id);
// Remove the key's entry only while it still names this very record, so that a record leaving a
// key never takes the entry of another live record indexed under it later.
void unindex_draft_key(RecordIndexes& indexes, const Draft& record);
void unindex_student_key(RecordIndexes& indexes, const Student& record);

// Replacing one version of a record by another: the previous version's entries leave first, then
// the new version's enter (when it is live). `previous` is null for a new record.
void reindex_class(RecordIndexes& indexes, const Class* previous, const Class& current);
void reindex_note(RecordIndexes& indexes, const Note* previous, const Note& current);
void reindex_draft(RecordIndexes& indexes, const Draft* previous, const Draft& current);
void reindex_student(RecordIndexes& indexes, const Student* previous, const Student& current);

std::optional<std::string> student_id_by_key(const RecordIndexes& indexes, std::string_view key);
std::optional<std::string> draft_id_by_key(const RecordIndexes& indexes, const DraftKey& key);
// The set of `key`, or an empty set.
const IdSet& ids_in(const TextMap<IdSet>& index, std::string_view key);

}  // namespace mireudam::storage
