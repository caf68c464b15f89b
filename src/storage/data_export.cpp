#include "storage/data_export.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/path_resolution.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::transfer";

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

Result<ExportResult> export_data(const RecordStore& store, const std::string& destination,
                                 const ArchiveServices& services) {
  const storage::DataPaths& paths = store.paths();
  if (lies_in_data_root(destination, paths.root)) {
    return fail("내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요.");
  }
  const ExportManifest manifest = backup_manifest(store);
  auto size =
      write_data_archive(paths.data_dir, destination, manifest, ArchiveKind::kExport, services);
  if (!size) return fail(std::move(size).error());
  log::info(kTarget, "내보내기 완료",
            {{"classes", manifest.counts.classes},
             {"students", manifest.counts.students},
             {"notes", manifest.counts.notes},
             {"drafts", manifest.counts.drafts}});
  return ExportResult{destination, *size, manifest.counts};
}

}  // namespace mireudam::storage
