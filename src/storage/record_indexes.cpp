/*
 * Keeps the four lookup maps in step with one record change at a time. The index functions add a
 * live record's entries, the unindex functions take entries out, and the reindex functions run
 * removal and then addition. Removal works out its keys from the previous version of the record,
 * so that version must be the one that was indexed, or its old entries stay behind. The
 * collections are not touched here.
 */
#include "storage/record_indexes.h"

namespace mireudam::storage {

std::size_t DraftKeyHash::operator()(const DraftKey& key) const {
  // Lengths go in with the parts so that ("ab","c") and ("a","bc") differ, and a marker tells an
  // absent class from an empty one.
  std::string joined;
  joined.reserve(key.student_id.size() + key.section_key.size() + 32);
  for (const std::string* part : {&key.student_id, &key.section_key}) {
    joined += std::to_string(part->size());
    joined += ':';
    joined += *part;
  }
  if (key.class_id) {
    joined += std::to_string(key.class_id->size());
    joined += ':';
    joined += *key.class_id;
  } else {
    joined += '-';
  }
  // For student "s1", section "a" and no class the text is "2:s11:a-"; with an empty class id it
  // is "2:s11:a0:".
  return static_cast<std::size_t>(util::seeded_hash(joined));
}

void index_class(RecordIndexes& indexes, const Class& record) {
  if (!record.meta.live()) return;
  for (const auto& member : record.member_ids) {
    indexes.classes_by_member[member].insert(record.meta.id);
  }
}

void index_note(RecordIndexes& indexes, const Note& record) {
  if (!record.meta.live()) return;
  // At the end first: the load indexes the notes in id order.
  IdSet& ids = indexes.notes_by_student[record.student_id];
  // The end position is only a hint: an id that sorts last goes in without a search, another id
  // still lands in its sorted place, and a repeated one changes nothing.
  ids.insert(ids.end(), record.meta.id);
}

void index_draft(RecordIndexes& indexes, const Draft& record) {
  if (!record.meta.live()) return;
  indexes.drafts_by_key.insert_or_assign(draft_key(record), record.meta.id);
}

void index_student_key(RecordIndexes& indexes, const Student& record) {
  if (!record.meta.live()) return;
  indexes.students_by_key.insert_or_assign(record.key, record.meta.id);
}

void unindex_from_set(TextMap<IdSet>& index, std::string_view key, std::string_view id) {
  auto entry = index.find(key);
  if (entry == index.end()) return;
  if (auto found = entry->second.find(id); found != entry->second.end()) {
    entry->second.erase(found);
  }
  // Dropping the emptied set keeps the map from collecting keys without ids; ids_in answers the
  // same either way.
  if (entry->second.empty()) index.erase(entry);
}

void unindex_draft_key(RecordIndexes& indexes, const Draft& record) {
  auto entry = indexes.drafts_by_key.find(draft_key(record));
  if (entry != indexes.drafts_by_key.end() && entry->second == record.meta.id) {
    indexes.drafts_by_key.erase(entry);
  }
}

void unindex_student_key(RecordIndexes& indexes, const Student& record) {
  auto entry = indexes.students_by_key.find(record.key);
  if (entry != indexes.students_by_key.end() && entry->second == record.meta.id) {
    indexes.students_by_key.erase(entry);
  }
}

void reindex_class(RecordIndexes& indexes, const Class* previous, const Class& current) {
  if (previous != nullptr) {
    // With old members {a, b} and new members {b, c}, a and b lose the class here, then b and c
    // get it, so a keeps no stale entry.
    for (const auto& member : previous->member_ids) {
      unindex_from_set(indexes.classes_by_member, member, previous->meta.id);
    }
  }
  index_class(indexes, current);
}

void reindex_note(RecordIndexes& indexes, const Note* previous, const Note& current) {
  if (previous != nullptr) {
    unindex_from_set(indexes.notes_by_student, previous->student_id, previous->meta.id);
  }
  index_note(indexes, current);
}

void reindex_draft(RecordIndexes& indexes, const Draft* previous, const Draft& current) {
  // Removal has to come first: when the key is unchanged, removing afterwards would find this same
  // id and erase the entry just written.
  if (previous != nullptr) unindex_draft_key(indexes, *previous);
  index_draft(indexes, current);
}

void reindex_student(RecordIndexes& indexes, const Student* previous, const Student& current) {
  if (previous != nullptr) unindex_student_key(indexes, *previous);
  index_student_key(indexes, current);
}

std::optional<std::string> student_id_by_key(const RecordIndexes& indexes, std::string_view key) {
  auto entry = indexes.students_by_key.find(key);
  if (entry == indexes.students_by_key.end()) return std::nullopt;
  return entry->second;
}

std::optional<std::string> draft_id_by_key(const RecordIndexes& indexes, const DraftKey& key) {
  auto entry = indexes.drafts_by_key.find(key);
  if (entry == indexes.drafts_by_key.end()) return std::nullopt;
  return entry->second;
}

const IdSet& ids_in(const TextMap<IdSet>& index, std::string_view key) {
  // Static because the caller gets a reference, which must outlive this call. A reference to a
  // found set lasts only until its entry is erased, so copy the ids before changing the index.
  static const IdSet kEmpty;
  auto entry = index.find(key);
  return entry == index.end() ? kEmpty : entry->second;
}

}  // namespace mireudam::storage
