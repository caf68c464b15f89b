// The material store: looking up a live material, checking the folder a file goes into, the
// version limits, and the inputs and answers of the material workers that add materials and
// versions and hand out originals (domain/material_workers.h). get_material holds the read lock
// only while it copies; the other lookups take the caller's lock.
// Thread rule: thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::storage {

inline constexpr std::size_t kMaxKeptVersions = 20;
inline constexpr std::size_t kMaxVersionLabelChars = 40;

// "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다."
extern const std::string_view kMaterialMissing;
// "원본 파일이 없어요. 다시 넣어 주세요."
extern const std::string_view kOriginalMissing;

// Version n of the material (the last one without a number); null when there is none.
const FileVersion* find_version(const Material& material, std::optional<std::uint32_t> n);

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

struct MaterialOriginalPath {
  Material material;
  std::filesystem::path path;
};

struct MaterialOriginal {
  Material material;
  std::string bytes;
};

}  // namespace mireudam::storage
