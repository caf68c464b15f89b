// Loading settings.json when a data folder opens. A missing file is replaced by fresh settings;
// a readable one is used as it is when it carries this folder's device id and format 2, and is
// otherwise re-stamped (device id, format 2, `updatedAt` now; every other value as read) and
// written; a file that cannot be read as settings is moved to _quarantine/settings/ (never
// deleted), with a warning, and replaced by fresh settings. When that move fails, the fresh
// settings stay in memory only and the damaged file, the only copy of the teacher's profile, is
// left in place: the first settings save moves it aside before writing (settle_damaged_settings).
// One thread at a time per data folder: the store's load calls it before anything else runs.
#pragma once

#include <filesystem>
#include <string_view>

#include "storage/data_paths.h"
#include "storage/settings.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::base {
class AtomicWriter;
}

namespace mireudam::storage {

struct LoadedSettings {
  Settings settings;
  bool damaged_file_in_place = false;  // an unreadable settings.json could not be moved aside
};

// Loads <data>/settings.json for the folder whose device id is `device_id`. Fails with
// "settings.json을(를) 읽을 수 없습니다: {}" when the file is there but its bytes cannot be read,
// and with the writer's sentence when the settings cannot be saved.
Result<LoadedSettings> load_settings_file(const DataPaths& paths, std::string_view device_id,
                                          const base::AtomicWriter& writer,
                                          const util::Clock& clock);
Result<LoadedSettings> load_settings_file(const DataPaths& paths, std::string_view device_id);

// Moves an unreadable settings.json that the load could not move aside into the quarantine.
// Fails with "저장하지 못했습니다({path}): {os text}" while it still cannot be moved; a file that
// is gone by now is fine.
Result<void> settle_damaged_settings(const std::filesystem::path& data_dir,
                                     const base::AtomicWriter& writer);

}  // namespace mireudam::storage
