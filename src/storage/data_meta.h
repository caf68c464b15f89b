// DataMeta: `meta.json` in the data folder, which names the data format of the folder and the
// device id that every save stamps into `updatedBy`. File form: one object with `schemaVersion`
// (u32), `deviceId` (a ULID) and `createdAt` (a record timestamp), in this order, pretty-printed;
// on reading all three are required and other keys are passed over.
// Called once at start-up by the store's load, on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/random.h"
#include "base/atomic_writer.h"
#include "util/clock.h"
#include "json/json_read.h"
#include "util/result.h"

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
  const base::AtomicWriter& writer;
  const util::Clock& clock;
  util::RandomSource& random;
};

// Reads `<data>/meta.json`, creating it for a new folder (logged "새 자료 폴더 준비"). Format 2 is
// taken as it is; format 0 fails with "알 수 없는 자료 형식 번호입니다: {}", a newer one with "이
// 자료 폴더는 더 새로운 버전의 미르담(자료 형식 {})에서 만들어졌습니다. …"; an unreadable file with
// "meta.json을(를) 읽을 수 없습니다: {}" and a damaged one with "자료 폴더의 meta.json이(가)
// 손상되었습니다({}). 파일: {}". A folder of format 1 is opened as it is and left at format 1: its
// conversion is not part of the program yet.
Result<DataMeta> prepare_data_folder(const std::filesystem::path& data_dir,
                                     const DataFolderServices& services);

}  // namespace mireudam::storage
