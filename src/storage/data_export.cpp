#include "storage/data_export.h"

#include <nlohmann/json.hpp>

#include "platform/path_resolution.h"

namespace mireudam::storage {
namespace {

nlohmann::ordered_json counts_json(const RecordCounts& counts) {
  nlohmann::ordered_json value;
  value["classes"] = counts.classes;
  value["students"] = counts.students;
  value["notes"] = counts.notes;
  value["drafts"] = counts.drafts;
  return value;
}

}  // namespace

nlohmann::ordered_json export_result_json(const ExportResult& result) {
  nlohmann::ordered_json value;
  value["path"] = result.path;
  value["sizeBytes"] = result.size_bytes;
  value["counts"] = counts_json(result.counts);
  return value;
}

bool lies_in_data_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::filesystem::path inner = platform::absolute_path(path).lexically_normal();
  const std::filesystem::path outer = platform::absolute_path(root).lexically_normal();
  auto part = inner.begin();
  for (const std::filesystem::path& root_part : outer) {
    if (root_part.empty()) continue;  // the empty last part of a root that ends in '/'
    if (part == inner.end() || *part != root_part) return false;
    ++part;
  }
  return true;
}

}  // namespace mireudam::storage
