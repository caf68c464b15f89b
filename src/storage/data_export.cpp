/*
 * Shapes the answer of a data folder export and turns away destinations inside the data root,
 * keeping no state between calls.
 */
#include "storage/data_export.h"

#include <nlohmann/json.hpp>

#include "platform/path_compare.h"

namespace mireudam::storage {
namespace {

// Insertion order is kept, so these lines fix the order of the keys.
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

Result<void> check_export_destination(const std::filesystem::path& data_root,
                                      const std::filesystem::path& destination, ExportKind kind) {
  // This test alone decides; `kind` changes the wording of a refusal, never its outcome.
  if (!platform::path_lies_in(destination, data_root)) return {};
  if (kind == ExportKind::kDataFolder) {
    return fail("내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요.");
  }
  return fail("파일은 프로그램 자료 폴더 밖에 저장해 주세요.");
}

}  // namespace mireudam::storage
