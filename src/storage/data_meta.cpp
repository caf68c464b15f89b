/*
 * Decides at start-up whether a data folder is new, current, old or refused, and brings it to the
 * current format. prepare_data_folder drives the steps: check_data_meta only reads, and its
 * FolderState tells whether create_data_meta or convert_format_1 follows, or neither. Both of
 * these write through write_data_meta and return the record they wrote.
 */
#include "storage/data_meta.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/log.h"
#include "storage/builtin_copies.h"
#include "storage/format_upgrade.h"
#include "platform/file_access.h"
#include "json/json_write.h"
#include "text/utf8.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::migrate";
constexpr std::string_view kFileName = "meta.json";

}  // namespace

// The argument carries only the type, to select this overload. The reader is built on the first
// call and shared afterwards, so the returned reference stays valid.
const json::StructReader<DataMeta>& describe(std::type_identity<DataMeta>) {
  static const auto reader = json::StructReader<DataMeta>("DataMeta")
                                 .required("schemaVersion", &DataMeta::schema_version)
                                 .required("deviceId", &DataMeta::device_id)
                                 .required("createdAt", &DataMeta::created_at);
  return reader;
}

std::string data_meta_text(const DataMeta& meta) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = meta.schema_version;
  out["deviceId"] = meta.device_id;
  out["createdAt"] = meta.created_at;
  return json::to_file_text(out);
}

Result<void> write_data_meta(const base::AtomicWriter& writer, const std::filesystem::path& path,
                             const DataMeta& meta) {
  auto written = writer.write(path, data_meta_text(meta));
  if (!written) {
    return fail(fmt::format("저장하지 못했습니다({}): {}", path.filename().string(),
                            written.error().describe()));
  }
  return {};
}

namespace {

// The folder as its meta.json finds it, before anything is written.
struct FolderState {
  std::optional<DataMeta> meta;  // none: a new folder
};

Result<FolderState> check_data_meta(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    // Only a file that is not there means a new folder. Treating another read error the same way
    // would let create_data_meta replace an existing meta.json and give the folder a new device
    // id.
    if (platform::is_not_found_error(bytes.error())) return FolderState{};
    return fail(fmt::format("{}을(를) 읽을 수 없습니다: {}", kFileName, bytes.error().describe()));
  }
  // A byte-order mark, such as a text editor may add, is removed before parsing.
  auto meta = json::read_text<DataMeta>(text::strip_utf8_bom(*bytes));
  if (!meta) {
    return fail(fmt::format("자료 폴더의 {}이(가) 손상되었습니다({}). 파일: {}", kFileName,
                            meta.error().text(), path.string()));
  }
  // With this check and the next one, only formats 1 and 2 get through, so "older than current" in
  // prepare_data_folder means exactly format 1.
  if (meta->schema_version == 0) {
    return fail(fmt::format("알 수 없는 자료 형식 번호입니다: {}", meta->schema_version));
  }
  if (meta->schema_version > kCurrentDataFormat) {
    return fail(fmt::format(
        "이 자료 폴더는 더 새로운 버전의 미르담(자료 형식 {})에서 만들어졌습니다. 프로그램을 최신 "
        "버전으로 바꿔 주세요.",
        meta->schema_version));
  }
  return FolderState{std::move(*meta)};
}

// The record is returned only after it is on disk; otherwise saves could carry a device id that
// the next start would not find.
Result<DataMeta> create_data_meta(const std::filesystem::path& path,
                                  const DataFolderServices& services) {
  DataMeta meta{kCurrentDataFormat, util::new_ulid(services.clock, services.random),
                util::now_timestamp(services.clock)};
  if (auto written = write_data_meta(services.writer, path, meta); !written) {
    return fail(std::move(written).error());
  }
  log::info(kTarget, "새 자료 폴더 준비", {{"device_id", meta.device_id}});
  return meta;
}

Result<DataMeta> convert_format_1(const DataPaths& paths, DataMeta meta,
                                  const DataFolderServices& services) {
  auto notes = upgrade_format_1_to_2(paths, UpgradeServices{services.writer, services.clock});
  if (!notes) return fail(std::move(notes).error());
  // Only the format number changes; device id and creation time carry over.
  meta.schema_version = kCurrentDataFormat;
  if (auto written = write_data_meta(services.writer, paths.data_dir / kFileName, meta); !written) {
    return fail(std::move(written).error());
  }
  log::info(kTarget, "자료 형식 1 → 2 변환 완료", {{"notes", *notes}});
  return meta;
}

}  // namespace

Result<DataMeta> prepare_data_folder(const DataPaths& paths, const DataFolderServices& services) {
  const std::filesystem::path path = paths.data_dir / kFileName;
  // A folder this program refuses is not touched at all, so the check comes first.
  auto state = check_data_meta(path);
  if (!state) return fail(std::move(state).error());
  const auto builtins = services.builtins.empty() ? embedded_root() : services.builtins;
  // Runs for new, old and current folders alike, but after the refusal above, since it may move
  // files.
  move_edited_builtin_copies(paths.data_dir, builtins, services.writer.file_system());
  if (!state->meta) return create_data_meta(path, services);
  if (state->meta->schema_version < kCurrentDataFormat) {
    return convert_format_1(paths, std::move(*state->meta), services);
  }
  return std::move(*state->meta);
}

}  // namespace mireudam::storage
