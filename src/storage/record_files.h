// Record files and saves. Each record lives twice: as `<data>/<folder>/<id>.json` (the record's
// file form, pretty-printed: two-space indent, UTF-8 without byte-order mark, LF, no line break
// after the last brace) and as an entry of its collection in the store. Every change goes
// through a save, which stamps the metadata and persists a copy; the archive import persists
// records as they come, without stamping.
//
// Saves and persists expect the caller to hold the store's write lock (they take the state as
// `RecordStoreState&`, which only a WriteLocked gives) for the whole call, disk write included. The
// lookups by id take the read lock themselves. Ids are checked before any path is built from
// them. Nothing in memory changes unless the file was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::storage {

// "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요."
extern const std::string_view kRevisionConflict;

// `<data_dir>/<folder>/<id>.json`; the id is not checked.
std::filesystem::path chat_record_path(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path note_record_path(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path class_record_path(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path draft_record_path(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path student_record_path(const std::filesystem::path& data_dir,
                                          std::string_view id);
std::filesystem::path material_record_path(const std::filesystem::path& data_dir,
                                           std::string_view id);

// Writes the record as given (nothing stamped), then puts a copy into its collection in place of
// the stored one and moves its index entries. Fails, changing nothing, with "올바르지 않은 기록
// id입니다: {id}", "저장 형식 오류: {}" or "저장하지 못했습니다({folder}/{id}): {os error}".
Result<void> persist_chat_record(RecordStoreState& state, const Conversation& record);
Result<void> persist_note_record(RecordStoreState& state, const Note& record);
Result<void> persist_class_record(RecordStoreState& state, const Class& record);
Result<void> persist_draft_record(RecordStoreState& state, const Draft& record);
Result<void> persist_student_record(RecordStoreState& state, const Student& record);
Result<void> persist_material_record(RecordStoreState& state, const Material& record);

// Saves a record: an empty id becomes a new ULID; the stored record with that id (live or
// deleted), when there is one, gives `createdAt`, `rev` + 1 and the next `updatedAt`, otherwise
// the record is new (`rev` 1, both times now); `updatedBy` is the store's device id. The
// caller's values of those four fields are ignored; `id` and `deletedAt` stay as given. Returns
// the record as saved. With `expected_rev` given and a stored record of another `rev`, fails
// with kRevisionConflict and writes nothing; otherwise fails with the persist sentence. On
// failure the file, the collection and the indexes are as before.
Result<Note> save_note(RecordStoreState& state, Note record,
                       std::optional<std::uint64_t> expected_rev);
Result<Class> save_class(RecordStoreState& state, Class record,
                         std::optional<std::uint64_t> expected_rev);
Result<Draft> save_draft(RecordStoreState& state, Draft record,
                         std::optional<std::uint64_t> expected_rev);
Result<Student> save_student(RecordStoreState& state, Student record,
                             std::optional<std::uint64_t> expected_rev);
// Conversations and materials have no revision check.
Result<Conversation> save_chat(RecordStoreState& state, Conversation record);
Result<Material> save_material(RecordStoreState& state, Material record);

// A copy of the live record with exactly this id, or nothing. Each takes the read lock.
std::optional<Conversation> get_chat(const RecordStore& store, std::string_view id);
std::optional<Class> get_class(const RecordStore& store, std::string_view id);
std::optional<Student> get_student(const RecordStore& store, std::string_view id);

}  // namespace mireudam::storage
