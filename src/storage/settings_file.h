// Loading settings.json when a data folder opens: a missing file is replaced by the default
// record, and a file that cannot be read as settings is moved to _quarantine/settings/ (never
// deleted) and replaced by the default record, with a warning in the log.
// One thread at a time per data folder: the store's load calls it before anything else runs.
#pragma once

#include <string_view>

#include "storage/data_paths.h"
#include "storage/settings.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::base {
class AtomicWriter;
}

namespace mireudam::storage {

// Reads <data>/settings.json, or writes and returns the default record with `device_id` (the
// folder's device id). Fails with "settings.json을(를) 읽을 수 없습니다: {}" when the file is there
// but its bytes cannot be read, or when a damaged file cannot be moved aside (it is then left
// as it is, never overwritten), and with the writer's sentence when the default cannot be saved.
Result<Settings> load_settings_file(const DataPaths& paths, std::string_view device_id);
Result<Settings> load_settings_file(const DataPaths& paths, std::string_view device_id,
                                    const base::AtomicWriter& writer, const util::Clock& clock);

}  // namespace mireudam::storage
