#include "storage/settings_file.h"

#include <fmt/format.h>

#include "base/log.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/sleeper.h"
#include "base/atomic_writer.h"
#include "storage/quarantine.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kStoreTarget = "mireudam::storage::repo";

Result<Settings> write_default(const base::AtomicWriter& writer,
                               const std::filesystem::path& file, std::string_view device_id,
                               const util::Clock& clock) {
  Settings settings = default_settings(std::string(device_id), clock);
  if (auto written = write_settings_file(writer, file, settings); !written) {
    return fail(std::move(written).error());
  }
  return settings;
}

}  // namespace

Result<Settings> load_settings_file(const DataPaths& paths, std::string_view device_id,
                                    const base::AtomicWriter& writer, const util::Clock& clock) {
  const std::filesystem::path file = paths.data_dir / "settings.json";
  auto bytes = platform::read_file(file);
  if (!bytes) {
    if (platform::is_not_found_error(bytes.error())) {
      return write_default(writer, file, device_id, clock);
    }
    return fail(fmt::format("settings.json을(를) 읽을 수 없습니다: {}", bytes.error().describe()));
  }
  auto settings = read_settings(*bytes);
  if (settings) return *std::move(settings);

  const std::string reason = settings.error().text();
  auto moved = storage::quarantine_file(file, paths.data_dir / "_quarantine", "settings");
  if (!moved) {
    // Writing the default now would destroy the only copy of the teacher's settings.
    log::error(kStoreTarget,
               fmt::format("settings.json을 격리하지 못했습니다: {}", moved.error().describe()));
    return fail(fmt::format("settings.json을(를) 읽을 수 없습니다: {}", reason));
  }
  log::warn(kStoreTarget,
            fmt::format("settings.json을 읽을 수 없어 기본값으로 바꿉니다: {}", reason));
  return write_default(writer, file, device_id, clock);
}

Result<Settings> load_settings_file(const DataPaths& paths, std::string_view device_id) {
  static const base::AtomicWriter writer(platform::local_file_system(),
                                            platform::system_sleeper());
  return load_settings_file(paths, device_id, writer, util::system_clock());
}

}  // namespace mireudam::storage
