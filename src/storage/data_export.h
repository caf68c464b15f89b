// What an export of the whole data folder answers, and the check that a saved file's destination
// lies outside the data root. The export itself is export_zip_worker (domain/archive_workers.h).
// Thread rule: pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "storage/archive_manifest.h"
#include "util/result.h"

namespace mireudam::storage {

struct ExportResult {
  std::string path;  // the destination exactly as the caller gave it
  std::uint64_t size_bytes = 0;
  RecordCounts counts;  // the manifest's, not a count of the entries written
};

// Compact answer form: path, sizeBytes, counts {classes, students, notes, drafts}.
nlohmann::ordered_json export_result_json(const ExportResult& result);

// What is saved where check_export_destination looks: a file the teacher saves (a CSV list, a
// material, a filled NEIS workbook) or the export of the whole data folder.
enum class ExportKind { kFile, kDataFolder };

// Refuses a destination that is the data root or lies inside it, by its text as given, cleaned
// of "." and "..", or with its links resolved, letter case folded (platform::path_lies_in): "파일은
// 프로그램 자료 폴더 밖에 저장해 주세요.", for the data folder's export "내보낼 파일은 프로그램
// 자료 폴더 밖에 저장해 주세요.". `destination` is the file or the folder it goes into, as the
// caller checks it.
Result<void> check_export_destination(const std::filesystem::path& data_root,
                                      const std::filesystem::path& destination,
                                      ExportKind kind = ExportKind::kFile);

}  // namespace mireudam::storage
