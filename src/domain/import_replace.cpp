/*
 * Makes the stored records match an archive by running one template, replace_collection, over five
 * collections in turn. Small overloads of value_of, persist and unindex give the template its
 * per-type comparison, write and index cleanup, so a new record type needs all three. In a
 * collection, archive records are written first and stored ones missing from the archive are
 * removed after. The five passes add to the same counts, and the first failure ends the run.
 */
#include "domain/import_replace.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"

namespace mireudam::domain {
namespace {

using storage::RecordStoreState;

// Records are compared through their JSON values, so a field that the *_to_value function does not
// emit cannot make two copies differ.
nlohmann::json value_of(const storage::Student& record) { return storage::student_to_value(record); }
nlohmann::json value_of(const storage::Class& record) { return storage::class_to_value(record); }
nlohmann::json value_of(const storage::Note& record) { return storage::note_to_value(record); }
nlohmann::json value_of(const storage::Draft& record) { return storage::draft_to_value(record); }
nlohmann::json value_of(const storage::Conversation& record) {
  return storage::conversation_to_value(record);
}

Result<void> persist(RecordStoreState& state, const storage::Student& record) {
  return storage::persist_student_record(state, record);
}
Result<void> persist(RecordStoreState& state, const storage::Class& record) {
  return storage::persist_class_record(state, record);
}
Result<void> persist(RecordStoreState& state, const storage::Note& record) {
  return storage::persist_note_record(state, record);
}
Result<void> persist(RecordStoreState& state, const storage::Draft& record) {
  return storage::persist_draft_record(state, record);
}
Result<void> persist(RecordStoreState& state, const storage::Conversation& record) {
  return storage::persist_chat_record(state, record);
}

// The index entries a removed record leaves behind.
void unindex(storage::RecordIndexes& indexes, const storage::Student& record) {
  storage::unindex_student_key(indexes, record);
}
void unindex(storage::RecordIndexes& indexes, const storage::Class& record) {
  // A class is indexed under its members, so its id has to leave the set of each one.
  for (const std::string& member : record.member_ids) {
    storage::unindex_from_set(indexes.classes_by_member, member, record.meta.id);
  }
}
void unindex(storage::RecordIndexes& indexes, const storage::Note& record) {
  storage::unindex_from_set(indexes.notes_by_student, record.student_id, record.meta.id);
}
void unindex(storage::RecordIndexes& indexes, const storage::Draft& record) {
  storage::unindex_draft_key(indexes, record);
}
// Does nothing, but replace_collection calls unindex for each type, so the overload must exist.
void unindex(storage::RecordIndexes&, const storage::Conversation&) {}

// Example: stored A and B live, C soft-deleted; the archive holds an equal A and a new D. A counts
// as unchanged, D as added, B as deleted, and C is removed without being counted.
template <class Record, class Map, class PathOf>
Result<void> replace_collection(RecordStoreState& state, Map& map,
                                const std::vector<Record>& archive, std::string_view folder,
                                const PathOf& path_of, ImportCounts& counts) {
  std::set<std::string, std::less<>> in_archive;
  for (const Record& record : archive) {
    in_archive.insert(record.meta.id);
    const auto stored = map.find(record.meta.id);
    if (stored != map.end() && value_of(stored->second) == value_of(record)) {
      ++counts.unchanged;
      continue;
    }
    // Taken before persist, which gets the mutable state and may change the map `stored` points
    // into. A soft-deleted stored record is still found here, so replacing it counts as updated.
    const bool is_new = stored == map.end();
    if (auto written = persist(state, record); !written) return written;
    ++(is_new ? counts.added : counts.updated);
  }
  // The ids are collected first because erasing from the map inside the range-for would invalidate
  // its iterator.
  std::vector<std::string> gone;
  for (const auto& [id, record] : map) {
    if (!in_archive.contains(id)) gone.push_back(id);
  }
  platform::FileSystem& files = state.context().writer.file_system();
  for (const std::string& id : gone) {
    // The file goes before the memory entries: if removal fails, the record is still in the map
    // and indexes, matching the disk. A file that is already absent is the wanted result, so that
    // error is passed over.
    auto removed = files.remove_file(path_of(state.context().data_dir(), id));
    if (!removed && !platform::is_not_found_error(removed.error())) {
      return fail(fmt::format("지우지 못했습니다({}/{}): {}", folder, id, removed.error().describe()));
    }
    auto found = map.find(id);
    if (found->second.meta.live()) ++counts.deleted;
    // Must run before the erase, since unindex reads the ids and keys out of the record that the
    // erase destroys.
    unindex(state.indexes, found->second);
    map.erase(found);
  }
  return {};
}

}  // namespace

Result<void> replace_imported_records(RecordStoreState& state,
                                      const storage::ArchiveContents& archive,
                                      ImportCounts& counts) {
  if (auto done = replace_collection(state, state.students, archive.students, "students",
                                     storage::student_record_path, counts);
      !done) {
    return done;
  }
  if (auto done = replace_collection(state, state.classes, archive.classes, "classes",
                                     storage::class_record_path, counts);
      !done) {
    return done;
  }
  if (auto done = replace_collection(state, state.notes, archive.notes, "notes",
                                     storage::note_record_path, counts);
      !done) {
    return done;
  }
  if (auto done = replace_collection(state, state.drafts, archive.drafts, "drafts",
                                     storage::draft_record_path, counts);
      !done) {
    return done;
  }
  return replace_collection(state, state.conversations, archive.conversations, "chats",
                            storage::chat_record_path, counts);
}

}  // namespace mireudam::domain
