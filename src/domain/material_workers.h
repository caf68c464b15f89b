// The material workers behind the file lists: the materials of a class folder and of every
// folder, renaming, moving between folders, the personal flag, the soft delete with the removal
// of the material's files, and bringing an earlier version back. Lists are ordered by `createdAt`,
// then by id (both byte strings), so the oldest material comes first. Changes hold the store's
// write lock from the lookup through the save (the delete also through the removal of the files);
// lists hold the read lock only while they copy.
//
// Adding materials and versions, and the originals: every change holds the store's write lock
// from the lookup through every file write to the save, so a reader never sees a record whose
// files are half written; originals are read after the read lock of their lookup is released.
// Version rules: a version takes the last entry's number plus one (1 for the first), so numbers
// never come back; at most 20 are kept, the entry after the first going when a 21st comes; the
// new version copies the last entry's `ext` (the first takes the name's extension).
// Thread rule: thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/material_store.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::domain {

inline constexpr std::size_t kMaxMaterialNameChars = 120;

// "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."
extern const std::string_view kRecordMissing;

// Copies of the live materials in the folder of that class (no `folder`, this `classId`).
std::vector<storage::Material> material_list_worker(const storage::RecordStore& store,
                                                    std::string_view class_id);
// Copies of every live material, whatever its folder.
std::vector<storage::Material> file_list_worker(const storage::RecordStore& store);

// The name as a rename stores it: trimmed; "자료 이름이 비어 있습니다." when nothing is left,
// "자료 이름에 쓸 수 없는 글자(/ \ : * ? " < > |)가 있습니다." for a control character or one of
// the nine; past 120 characters the stem is cut (its end trimmed) so that the name, with its
// extension kept as written, has at most 120.
Result<std::string> material_file_name(std::string_view name);

// Renames the live material (only `name` changes). Fails with the name sentences or
// "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.", or the save's sentence.
Result<storage::Material> file_rename_worker(storage::RecordStore& store, std::string_view id,
                                             std::string_view name);

// Moves the live material into the folder after check_material_folder passed it.
Result<storage::Material> file_move_worker(storage::RecordStore& store, std::string_view id,
                                           const storage::FileFolder& folder);

// Sets `personal` (absent counts as true). When the flag changes on a picture or scan that holds
// a reading, the reading is dropped first: the text emptied, the page store removed, `status`
// `needs-ai`, `textLength` 0, and `aiRead`, `readUpTo`, `batch`, `scanState` and `note` removed.
// A failure to empty the text or remove the page store saves nothing.
Result<storage::Material> file_set_personal_worker(storage::RecordStore& store, std::string_view id,
                                                   bool personal);

// Soft-deletes the live material (kRecordMissing when there is none), then removes its files
// (delete_material_files). A failed save touches no file; a failed removal leaves the record
// deleted and returns its sentence.
Result<void> material_delete_worker(storage::RecordStore& store, std::string_view id);

// Brings version n back as a new last version labelled "{version_label(n)}로 되돌림". Fails with
// kMaterialMissing, "그 파일이 없습니다." (no such version), the sentences of read_version_bytes,
// or those of add_file_version.
Result<storage::Material> file_restore_worker(storage::RecordStore& store, std::string_view id,
                                              std::uint32_t n);

// Adds a material. The name is trimmed ("자료 이름이 비어 있습니다." when nothing is left) and
// `bytes` decoded strictly ("파일을 읽지 못했습니다(원본 형식이 올바르지 않음)."), both before the
// lock; then the folder is checked, the text written and version 1 stored from the upload (which
// wins over `bytes`) or from `bytes`; without either the material has no version. With an
// original, `size` is its stored byte count, not the input's. A failure after
// the first file was written removes the new id's files. Returns the saved material.
Result<storage::Material> import_material(storage::RecordStore& store,
                                          const storage::MaterialAddInput& input,
                                          const storage::UploadAdopter* upload,
                                          std::optional<bool> personal);

// Stores a new original with its text as the last version and makes the text current: `size`,
// `textLength` and `status` (`empty` for a blank text, else `ok`) follow it; the label is the note
// trimmed and cut to 40 characters. The new files are written first and the record saved; only
// then are the files of a version pruned by the limit removed (a failure there is logged). When
// the save fails, the previous current text is put back, the new version's files are removed and
// the save's sentence returned: the record and every file it lists stay as they were.
Result<storage::Material> add_file_version(storage::RecordStore& store, std::string_view id,
                                           std::string_view bytes, std::string_view text,
                                           std::string_view note);

// The original file of version n (the last version without a number). Fails with
// kMaterialMissing, or kOriginalMissing when there is no such version, the id breaks the rule or
// no regular file is there (a link counts as none).
Result<storage::MaterialOriginalPath> material_original_path(const storage::RecordStore& store,
                                                             std::string_view id,
                                                             std::optional<std::uint32_t> n);

// The bytes of the current original. Fails with kMaterialMissing or kOriginalMissing.
Result<std::string> read_material_original(const storage::RecordStore& store, std::string_view id);

// The material with the bytes of version n's original (the last version without a number).
// Fails with kMaterialMissing, "이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어
// 주세요." when there is no such version, or the sentences of read_version_bytes.
Result<storage::MaterialOriginal> require_material_original(const storage::RecordStore& store,
                                                            std::string_view id,
                                                            std::optional<std::uint32_t> n);

}  // namespace mireudam::domain
