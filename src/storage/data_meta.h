// DataMeta: `meta.json` in the data folder, which names the data format of the folder and the
// device id that every save stamps into `updatedBy`. File form: one object with `schemaVersion`
// (u32), `deviceId` (a ULID) and `createdAt` (a record timestamp), in this order, pretty-printed;
// on reading all three are required and other keys are passed over.
// Called once at start-up by the store's load, on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/random.h"
#include "base/atomic_writer.h"
#include "util/clock.h"
#include "json/json_read.h"
#include "util/result.h"
#include "storage/data_paths.h"
#include "storage/embedded_tree.h"

namespace mireudam::storage {

inline constexpr std::uint32_t kCurrentDataFormat = 2;

struct DataMeta {
  std::uint32_t schema_version = kCurrentDataFormat;
  std::string device_id;
  std::string created_at;

  bool operator==(const DataMeta&) const = default;
};

const json::StructReader<DataMeta>& describe(std::type_identity<DataMeta>);

// The file's bytes.
std::string data_meta_text(const DataMeta& meta);

// Writes `meta` to `path`; fails with "저장하지 못했습니다(meta.json): {}".
Result<void> write_data_meta(const base::AtomicWriter& writer, const std::filesystem::path& path,
                             const DataMeta& meta);

struct DataFolderServices {
  const base::AtomicWriter& writer;  // meta.json, the notes; its file system moves and deletes
  const util::Clock& clock;
  util::RandomSource& random;
  std::span<const BuiltinEntry> builtins;  // the built-in files; empty: the program's own
};

// Reads and checks `<data>/meta.json` without writing anything, then moves left-over copies of
// built-in files aside (builtin_copies.h), then writes the `meta.json` of a new folder (logged
// "새 자료 폴더 준비") or converts a folder of format 1 (format_upgrade.h; logged "자료 형식 1 → 2
// 변환 완료"). A refused folder is left exactly as it was: an unreadable file gives "meta.json을(를)
// 읽을 수 없습니다: {}", a damaged one "자료 폴더의 meta.json이(가) 손상되었습니다({reader's text}).
// 파일: {path}" (never quarantined), format 0 "알 수 없는 자료 형식 번호입니다: 0" and a newer
// format "이 자료 폴더는 더 새로운 버전의 미르담(자료 형식 {})에서 만들어졌습니다. …".
Result<DataMeta> prepare_data_folder(const DataPaths& paths, const DataFolderServices& services);

}  // namespace mireudam::storage
