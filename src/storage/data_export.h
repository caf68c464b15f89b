// Export of the whole data folder as an archive where the teacher chooses (the body of the
// export command): the manifest of the store as it is now, then the export archive
// (archive_writer.h). Runs on the blocking pool; takes the store's read lock only for the
// manifest. The store and the data folder are never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "storage/archive_writer.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::storage {

struct ExportResult {
  std::string path;  // the destination exactly as the caller gave it
  std::uint64_t size_bytes = 0;
  RecordCounts counts;  // the manifest's, not a count of the entries written
};

// Compact answer form: path, sizeBytes, counts {classes, students, notes, drafts}.
nlohmann::ordered_json export_result_json(const ExportResult& result);

// Whether `path` is the data root or lies inside it, part by part after both are made absolute.
bool lies_in_data_root(const std::filesystem::path& path, const std::filesystem::path& root);

// Fails, before anything is written, with "내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요."
// for a destination inside the data root; otherwise with the archive writer's sentence. Logs
// "내보내기 완료" with the counts on success.
Result<ExportResult> export_data(const RecordStore& store, const std::string& destination,
                                 const ArchiveServices& services = {});

}  // namespace mireudam::storage
