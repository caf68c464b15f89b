// The material store: looking up a live material, checking the folder a file goes into, adding
// a material with its first version, adding versions, and handing out originals.
// Every change holds the store's write lock from the lookup through every file write to the
// save, so a reader never sees a record whose files are half written; lookups hold the read lock
// only while they copy, and originals are read after it is released.
//
// Version rules: a version takes the last entry's number plus one (1 for the first), so numbers
// never come back; at most 20 are kept, the entry after the first going when a 21st comes; the
// new version copies the last entry's `ext` (the first takes the name's extension).
// Thread rule: thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/material_body.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::storage {

inline constexpr std::size_t kMaxKeptVersions = 20;
inline constexpr std::size_t kMaxVersionLabelChars = 40;

// "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다."
extern const std::string_view kMaterialMissing;
// "원본 파일이 없어요. 다시 넣어 주세요."
extern const std::string_view kOriginalMissing;

// Version n of the material (the last one without a number); null when there is none.
const FileVersion* find_version(const MaterialBody& body, std::optional<std::uint32_t> n);

// The live material with exactly this id, while the caller holds the lock; else nothing.
const Material* live_material(const RecordStoreState& state, std::string_view id);

// A copy of the live material (read lock for the copy only); else kMaterialMissing.
Result<Material> get_material(const RecordStore& store, std::string_view id);

// Whether files may go into the folder (the caller holds the lock): the shared folder always; a
// class folder needs a live class ("반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."); a
// conversation's folder a live conversation ("대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.").
Result<void> check_material_folder(const RecordStoreState& state, const FileFolder& folder);

struct MaterialAddInput {
  std::string class_id;  // the class folder when no `folder` is given
  std::string name;
  MaterialKind kind = MaterialKind::kOther;
  std::uint64_t size = 0;
  std::uint32_t pages = 0;
  MaterialStatus status = MaterialStatus::kOk;
  std::string text;
  std::optional<bool> example;
  std::optional<std::string> bytes;  // the original in standard base64
  std::optional<FileFolder> folder;
  std::optional<std::string> note;
  std::optional<ScanKind> scan;
};

// Moves a finished upload to `destination` and returns its size in bytes, or its sentence.
using UploadAdopter =
    std::function<Result<std::uint64_t>(const std::filesystem::path& destination)>;

// Adds a material. The name is trimmed ("자료 이름이 비어 있습니다." when nothing is left) and
// `bytes` decoded strictly ("파일을 읽지 못했습니다(원본 형식이 올바르지 않음)."), both before the
// lock; then the folder is checked, the text written and version 1 stored from the upload (which
// wins over `bytes`) or from `bytes`; without either the material has no version. A failure after
// the first file was written removes the new id's files. Returns the saved material.
Result<Material> import_material(RecordStore& store, const MaterialAddInput& input,
                                 const UploadAdopter* upload, std::optional<bool> personal);

// Stores a new original with its text as the last version and makes the text current: `size`,
// `textLength` and `status` (`empty` for a blank text, else `ok`) follow it; the label is the note
// trimmed and cut to 40 characters. The new files are written first and the record saved; only
// then are the files of a version pruned by the limit removed (a failure there is logged). When
// the save fails, the previous current text is put back, the new version's files are removed and
// the save's sentence returned: the record and every file it lists stay as they were.
Result<Material> add_file_version(RecordStore& store, std::string_view id, std::string_view bytes,
                                  std::string_view text, std::string_view note);

struct MaterialOriginalPath {
  Material material;
  std::filesystem::path path;
};
// The original file of version n (the last version without a number). Fails with
// kMaterialMissing, or kOriginalMissing when there is no such version, the id breaks the rule or
// no regular file is there.
Result<MaterialOriginalPath> material_original_path(const RecordStore& store, std::string_view id,
                                                    std::optional<std::uint32_t> n);

// The bytes of the current original. Fails with kMaterialMissing or kOriginalMissing.
Result<std::string> read_material_original(const RecordStore& store, std::string_view id);

struct MaterialOriginal {
  Material material;
  std::string bytes;
};
// The material with the bytes of version n's original (the last version without a number).
// Fails with kMaterialMissing, "이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어
// 주세요." when there is no such version, or the sentences of read_version_bytes.
Result<MaterialOriginal> require_material_original(const RecordStore& store, std::string_view id,
                                                   std::optional<std::uint32_t> n);

}  // namespace mireudam::storage
