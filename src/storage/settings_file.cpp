/*
 * Loads settings.json and brings it into line with this device and schema version. A missing file
 * is created from defaults, a file that cannot be parsed is moved to _quarantine and replaced, and
 * a record with another device id or schema version is restamped and saved. The flag in
 * LoadedSettings is true only when a damaged file could not be moved and still lies in place;
 * settle_damaged_settings attempts that move again.
 */
#include "storage/settings_file.h"

#include <fmt/format.h>

#include "base/atomic_writer.h"
#include "base/log.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/sleeper.h"
#include "storage/quarantine.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kStoreTarget = "mireudam::storage::repo";

// Settings are returned only once they are on disk; if the write fails, the caller gets the error
// and no settings.
Result<LoadedSettings> write_loaded(const base::AtomicWriter& writer,
                                    const std::filesystem::path& file, Settings settings) {
  if (auto written = write_settings_file(writer, file, settings); !written) {
    return fail(std::move(written).error());
  }
  return LoadedSettings{std::move(settings), false};
}

// The damaged file must be moved before the defaults are written, since both use the same path.
Result<LoadedSettings> replace_damaged(const std::filesystem::path& data_dir,
                                       const json::ReadError& reason, Settings fresh,
                                       const base::AtomicWriter& writer) {
  const std::filesystem::path file = data_dir / "settings.json";
  log::warn(kStoreTarget,
            "settings.json을 읽을 수 없어 기본값으로 바꿉니다: " + json::json_error_text(reason));
  auto moved = quarantine_file(file, data_dir / "_quarantine", "settings", writer.file_system());
  if (!moved) {
    // Writing now would destroy the only copy of the teacher's settings.
    log::warn(kStoreTarget, "settings.json 격리 실패: " + moved.error().describe());
    // Still a success: the caller gets usable defaults, and true says they were not saved.
    return LoadedSettings{std::move(fresh), true};
  }
  return write_loaded(writer, file, std::move(fresh));
}

}  // namespace

Result<LoadedSettings> load_settings_file(const DataPaths& paths, std::string_view device_id,
                                          const base::AtomicWriter& writer,
                                          const util::Clock& clock) {
  const std::filesystem::path file = paths.data_dir / "settings.json";
  Settings fresh = default_settings(std::string(device_id), clock);
  auto bytes = platform::read_file(file);
  if (!bytes) {
    // Only a missing file counts as a new folder. Any other read error fails without writing,
    // because defaults would overwrite settings that may be intact.
    if (platform::is_not_found_error(bytes.error())) {
      return write_loaded(writer, file, std::move(fresh));
    }
    return fail(fmt::format("settings.json을(를) 읽을 수 없습니다: {}", bytes.error().describe()));
  }
  auto settings = read_settings(text::strip_utf8_bom(*bytes));
  if (!settings) return replace_damaged(paths.data_dir, settings.error(), std::move(fresh), writer);
  // When both match, nothing is written and updatedAt keeps its value.
  if (settings->device_id == device_id && settings->schema_version == kSettingsSchemaVersion) {
    return LoadedSettings{*std::move(settings), false};
  }
  // Only these three fields change, so a data folder last used under another device id keeps the
  // teacher's choices.
  settings->device_id = std::string(device_id);
  settings->schema_version = kSettingsSchemaVersion;
  settings->updated_at = util::now_timestamp(clock);
  return write_loaded(writer, file, *std::move(settings));
}

Result<LoadedSettings> load_settings_file(const DataPaths& paths, std::string_view device_id) {
  static const base::AtomicWriter writer(platform::local_file_system(),
                                         platform::system_sleeper());
  return load_settings_file(paths, device_id, writer, util::system_clock());
}

Result<void> settle_damaged_settings(const std::filesystem::path& data_dir,
                                     const base::AtomicWriter& writer) {
  const std::filesystem::path file = data_dir / "settings.json";
  auto moved = quarantine_file(file, data_dir / "_quarantine", "settings", writer.file_system());
  // A missing file counts as done, so calling this again after a successful move does no harm.
  if (!moved && !platform::is_not_found_error(moved.error())) {
    return fail(fmt::format("저장하지 못했습니다({}): {}", file.string(), moved.error().describe()));
  }
  return {};
}

}  // namespace mireudam::storage
