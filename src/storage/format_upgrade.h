// The conversion of a data folder of format 1 to format 2. Format 1 names a note's record section
// in its free text `domain`; format 2 lists section keys in `sectionKeys`. The conversion adds
// `sectionKeys` to every note file that lacks it, after a backup of the folder, and rewrites that
// file as key-sorted pretty JSON (two-space indent, Korean unescaped, no final line break).
// Notes that already carry `sectionKeys` are skipped, so a conversion stopped half-way is finished
// by the next start. Start-up only, one thread, before the store exists.
#pragma once

#include <cstdint>

#include "base/atomic_writer.h"
#include "storage/archive_manifest.h"
#include "storage/data_paths.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::storage {

struct UpgradeServices {
  const base::AtomicWriter& writer;  // the notes, and the folder made for backups
  const util::Clock& clock;
};

// The manifest of the backup before a conversion: this program's version, format 1, no teacher,
// now, and the number of ".json" names in each of the four counted folders.
ExportManifest format_1_manifest(const std::filesystem::path& data_dir, const util::Clock& clock);

// Backs the folder up (a failure is only a warning), then converts every note and gives how many
// it rewrote. Fails with "notes 폴더를 읽을 수 없습니다: {}" or, at the first note that cannot be
// written, "자료를 새 형식으로 바꾸지 못했습니다. 프로그램을 다시 켜 주세요. ({writer's sentence})".
Result<std::uint32_t> upgrade_format_1_to_2(const DataPaths& paths,
                                            const UpgradeServices& services);

}  // namespace mireudam::storage
