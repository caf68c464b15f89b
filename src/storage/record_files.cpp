/*
 * Stores each record as a JSON file of its own and keeps the in-memory collections and indexes in
 * step with the disk. The work is done by templates over RecordKind, which supplies the folder,
 * the JSON form, the collection, the reindexing and whether revisions are checked; the named
 * functions only pick the record type. Saving fills in the metadata and then goes through persist.
 * Saving and persisting work on a state the caller already has, while the get functions take the
 * read lock themselves.
 */
#include "storage/record_files.h"

#include <fmt/format.h>

#include "storage/record_id.h"
#include "storage/record_kinds.h"
#include "json/json_write.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::storage {

const std::string_view kRevisionConflict =
    "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.";

namespace {

template <class Record>
std::filesystem::path record_path(const std::filesystem::path& data_dir, std::string_view id) {
  // The id goes into the file name as given; persist checks it against the record id rule before
  // calling this.
  return data_dir / RecordKind<Record>::kFolder / (std::string(id) + ".json");
}

template <class Record>
Result<std::string> file_text(const Record& record) {
  // A record that cannot be turned into JSON becomes an ordinary failure here, before anything
  // reaches the disk.
  try {
    return json::to_file_text(RecordKind<Record>::to_json(record));
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("저장 형식 오류: {}", error.what()));
  }
}

// Persist order: id check, file form, disk write; only then the collection and the indexes.
template <class Record>
Result<void> persist(RecordStoreState& state, const Record& record) {
  using Kind = RecordKind<Record>;
  const std::string& id = record.meta.id;
  if (!is_valid_record_id(id)) return fail(fmt::format("올바르지 않은 기록 id입니다: {}", id));
  auto bytes = file_text(record);
  if (!bytes) return fail(std::move(bytes).error());
  const auto path = record_path<Record>(state.context().data_dir(), id);
  // If the collection changed before this write, a failure would leave readers with a record that
  // the disk does not hold.
  if (auto written = state.context().writer.write(path, *bytes); !written) {
    return fail(fmt::format("저장하지 못했습니다({}/{}): {}", Kind::kFolder, id,
                            written.error().describe()));
  }
  auto& collection = Kind::collection(state);
  // try_emplace leaves an existing entry untouched and returns it, so one lookup tells a new
  // record from a replacement.
  auto [slot, created] = collection.try_emplace(id, record);
  if (created) {
    // A null previous record tells reindex that there are no old index entries to replace.
    Kind::reindex(state.indexes, nullptr, slot->second);
    return {};
  }
  // The old value is moved out before it is overwritten, because reindex is given both the old and
  // the new record.
  const Record previous = std::exchange(slot->second, record);
  Kind::reindex(state.indexes, &previous, slot->second);
  return {};
}

// Works on its own copy of the record and returns it, so the caller learns the id, revision and
// times that were stored. A failure leaves the collection as it was.
template <class Record>
Result<Record> save(RecordStoreState& state, Record record,
                    std::optional<std::uint64_t> expected_rev) {
  using Kind = RecordKind<Record>;
  const StoreContext& context = state.context();
  RecordMeta& meta = record.meta;
  // The id is settled before the lookup below. A given id that is not stored yet is treated as a
  // new record too and starts at revision 1.
  if (meta.id.empty()) meta.id = util::new_ulid(context.clock, context.random);
  const auto& collection = Kind::collection(state);
  // The search does not ask whether the stored record is live, so saving over one that is not
  // continues its revision count.
  if (auto stored = collection.find(meta.id); stored != collection.end()) {
    const RecordMeta& before = stored->second.meta;
    // With revision 4 stored, an expected 4 is saved as 5 and an expected 3 is a conflict. Without
    // an expected revision, or for a kind that does not check, the save goes through.
    if (Kind::kRevisionChecked && expected_rev && *expected_rev != before.rev) {
      return fail(std::string(kRevisionConflict));
    }
    // The creation time and the revision come from the stored record, whatever the caller's copy
    // says.
    meta.created_at = before.created_at;
    meta.rev = before.rev + 1;
    meta.updated_at = util::next_timestamp(before.updated_at, context.clock);
  } else {
    meta.created_at = util::now_timestamp(context.clock);
    // Copied rather than read from the clock again, so both times of a new record are equal.
    meta.updated_at = meta.created_at;
    meta.rev = 1;
  }
  meta.updated_by = context.device_id;
  if (auto done = persist(state, record); !done) return fail(std::move(done).error());
  return record;
}

// Gives nothing both for an unknown id and for a record that is no longer live, so callers cannot
// tell the two apart.
template <class Record>
std::optional<Record> live_record(const RecordStore& store, std::string_view id) {
  auto locked = store.read();
  const auto& collection = RecordKind<Record>::collection(locked.state());
  auto found = collection.find(id);
  if (found == collection.end() || !found->second.meta.live()) return std::nullopt;
  // The copy is made while `locked` still holds the read lock; a reference into the collection
  // would outlive it.
  return found->second;
}

}  // namespace

std::filesystem::path chat_record_path(const std::filesystem::path& data_dir, std::string_view id) {
  return record_path<Conversation>(data_dir, id);
}
std::filesystem::path note_record_path(const std::filesystem::path& data_dir, std::string_view id) {
  return record_path<Note>(data_dir, id);
}
std::filesystem::path class_record_path(const std::filesystem::path& data_dir,
                                        std::string_view id) {
  return record_path<Class>(data_dir, id);
}
std::filesystem::path draft_record_path(const std::filesystem::path& data_dir,
                                        std::string_view id) {
  return record_path<Draft>(data_dir, id);
}
std::filesystem::path student_record_path(const std::filesystem::path& data_dir,
                                          std::string_view id) {
  return record_path<Student>(data_dir, id);
}
std::filesystem::path material_record_path(const std::filesystem::path& data_dir,
                                           std::string_view id) {
  return record_path<Material>(data_dir, id);
}

// Stores the record with the metadata it carries: no new revision, time or device id, and no
// conflict check. The caller must have set them as they should appear on disk.
Result<void> persist_chat_record(RecordStoreState& state, const Conversation& record) {
  return persist(state, record);
}
Result<void> persist_note_record(RecordStoreState& state, const Note& record) {
  return persist(state, record);
}
Result<void> persist_class_record(RecordStoreState& state, const Class& record) {
  return persist(state, record);
}
Result<void> persist_draft_record(RecordStoreState& state, const Draft& record) {
  return persist(state, record);
}
Result<void> persist_student_record(RecordStoreState& state, const Student& record) {
  return persist(state, record);
}
Result<void> persist_material_record(RecordStoreState& state, const Material& record) {
  return persist(state, record);
}

Result<Note> save_note(RecordStoreState& state, Note record,
                       std::optional<std::uint64_t> expected_rev) {
  return save(state, std::move(record), expected_rev);
}
Result<Class> save_class(RecordStoreState& state, Class record,
                         std::optional<std::uint64_t> expected_rev) {
  return save(state, std::move(record), expected_rev);
}
Result<Draft> save_draft(RecordStoreState& state, Draft record,
                         std::optional<std::uint64_t> expected_rev) {
  return save(state, std::move(record), expected_rev);
}
Result<Student> save_student(RecordStoreState& state, Student record,
                             std::optional<std::uint64_t> expected_rev) {
  return save(state, std::move(record), expected_rev);
}
// No expected revision is passed, so a conversation save never reports a conflict and the last one
// wins.
Result<Conversation> save_chat(RecordStoreState& state, Conversation record) {
  return save(state, std::move(record), std::nullopt);
}
// Materials are saved without a conflict check as well. A caller that changes a copy has to hold
// the write lock from its lookup to this call, as save_transcribed_page does, or it may overwrite
// a newer record.
Result<Material> save_material(RecordStoreState& state, Material record) {
  return save(state, std::move(record), std::nullopt);
}

std::optional<Conversation> get_chat(const RecordStore& store, std::string_view id) {
  return live_record<Conversation>(store, id);
}
std::optional<Class> get_class(const RecordStore& store, std::string_view id) {
  return live_record<Class>(store, id);
}
std::optional<Student> get_student(const RecordStore& store, std::string_view id) {
  return live_record<Student>(store, id);
}

}  // namespace mireudam::storage
