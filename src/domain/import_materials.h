// The materials of an import: records plus their files in `<data>/materials/`. A material's
// files are put in place before its record is written, in both modes. The originals, page
// stores and scan folders are in no backup archive, so before the import deletes one of them or
// replaces an original with other bytes it moves it, by a rename that never replaces anything,
// into `<backups>/<pre-import backup stem>-originals/materials/`, beside the backup that holds
// the records of the same moment. The caller holds the store's write lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/import_merge.h"
#include "storage/import_archive.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// Where the import moves the files it must not lose, and how many it moved.
struct OriginalsAside {
  std::filesystem::path folder;  // `<backups>/<stem>-originals`; files go into its "materials"
  std::uint32_t count = 0;
};

// Puts the archive's version files of `id` in place under their own names (names of another
// material passed over, compared byte for byte); a stored file with the same bytes is left
// untouched, a stored version file the archive lacks stays.
// Fails with "가져온 파일을 저장하지 못했습니다({name}): {}"; files placed before stay.
Result<void> import_material_files(const storage::StoreContext& context, std::string_view id,
                                   const std::map<std::string, storage::StagedFile, std::less<>>&
                                       version_files,
                                   OriginalsAside& aside);

// Merge mode: each archive material by the newer-copy rule; a losing copy gets none of the
// archive's files, a newer soft-deleted copy of a live material deletes its files.
Result<void> merge_imported_materials(storage::RecordStoreState& state,
                                      const storage::ArchiveContents& archive,
                                      ImportCounts& counts, OriginalsAside& aside);

// Replace mode: files for every live archive material, then the records by whole-value
// equality, then the stored materials the archive lacks removed, then the files of every
// material that is not live in the archive deleted.
Result<void> replace_materials_from_import(storage::RecordStoreState& state,
                                          const storage::ArchiveContents& archive,
                                          ImportCounts& counts, OriginalsAside& aside);

// The ids whose files replace mode deletes, in order: the stored ids not in `live_ids`
// (ascending), then the archive ids not in `live_ids` (archive order). An id may come twice.
std::vector<std::string> materials_to_clear(const storage::Collection<storage::Material>& stored,
                                            const std::vector<storage::Material>& archive,
                                            const std::set<std::string, std::less<>>& live_ids);

// The live materials with versions whose last version's original is missing or is not a
// regular file (a folder, a link). Never fails.
std::uint32_t count_missing_originals(const storage::Collection<storage::Material>& materials,
                                      const std::filesystem::path& data_dir);

}  // namespace mireudam::domain
