// What an export of the whole data folder answers, and the check that its destination lies
// outside the data root. The export itself is export_zip_worker (domain/archive_workers.h).
// Thread rule: pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "storage/archive_manifest.h"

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

}  // namespace mireudam::storage
