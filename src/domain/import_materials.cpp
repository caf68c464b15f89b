/*
 * Brings the materials of an import archive into the store, either merged by version or as a full
 * replacement. Both modes place files through import_material_files, which skips identical files
 * and moves an original aside before other bytes take its name. Records are persisted after the
 * files they refer to. Removal runs through clear_material_files, which sets originals, page store
 * and scan folder aside before deleting the rest. A shared OriginalsAside carries the destination
 * folder and the number of moves through these steps, and ImportCounts collects the outcome per
 * record.
 */
#include "domain/import_materials.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file_access.h"
#include "storage/material_files.h"
#include "storage/quarantine.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"

namespace mireudam::domain {
namespace {

namespace fs = std::filesystem;
using storage::Material;
using storage::RecordStoreState;
using storage::StoreContext;

fs::path materials_dir(const StoreContext& context) { return context.data_dir() / "materials"; }

// Moves a regular file or a real folder at `path` aside; nothing there, or a link, is no move.
Result<void, platform::OsError> keep_aside(const StoreContext& context, OriginalsAside& aside,
                                           const fs::path& path) {
  // symlink_status does not follow links, so a link is seen as a link and left alone instead of
  // its target being judged.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !(fs::is_regular_file(status) || fs::is_directory(status))) return {};
  auto moved = storage::quarantine_file(path, aside.folder, "materials",
                                        context.writer.file_system());
  if (!moved) return fail(moved.error());
  // Counted only after the move has succeeded, so the number matches what lies in the folder.
  ++aside.count;
  return {};
}

// Compares sizes first to avoid reading two files that cannot match. A file that cannot be read
// counts as different, so the caller goes on to replace it.
bool same_bytes(const fs::path& stored, const storage::StagedFile& staged) {
  auto size = platform::file_size(stored);
  if (!size || *size != staged.size) return false;
  auto a = platform::read_file(stored);
  auto b = platform::read_file(staged.path);
  return a && b && *a == *b;
}

// Only version files with this ending are set aside; other version files are simply overwritten or
// deleted.
bool is_original_name(std::string_view name) { return name.ends_with(".bin"); }

// Moves the originals, the page store and the scan folder of `id` aside, then deletes every
// file of the material but its record.
Result<void> clear_material_files(const StoreContext& context, std::string_view id,
                                  OriginalsAside& aside) {
  // Paths are gathered first and moved after the scan, because renaming entries out of a folder
  // while iterating over it leaves open what the iterator still reports.
  std::vector<fs::path> keep;
  std::error_code error;
  for (fs::directory_iterator it(materials_dir(context), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto owner = storage::material_version_file_id(name);
    // The owner parsed from the name is compared as a whole, so an id that is merely the beginning
    // of another id does not match.
    if (owner && *owner == id && is_original_name(name)) keep.push_back(it->path());
  }
  keep.push_back(storage::page_store_path(context.data_dir(), id));
  keep.push_back(storage::scan_folder_path(context.data_dir(), id));
  // A failed move returns before delete_material_files is reached, so an original that could not
  // be set aside is not deleted.
  for (const fs::path& path : keep) {
    if (auto kept = keep_aside(context, aside, path); !kept) {
      return fail(fmt::format("파일을 지우지 못했습니다: {}", kept.error().describe()));
    }
  }
  return storage::delete_material_files(context, id);
}

Result<void> write_text_if_any(const StoreContext& context, const storage::ArchiveContents& archive,
                               const std::string& id) {
  const auto text = archive.material_texts.find(id);
  // An archive without text for this id leaves a stored text in place.
  if (text == archive.material_texts.end()) return {};
  // The same text already in place is left as it is.
  auto stored = storage::read_material_text_bytes(context.data_dir(), id);
  if (stored && *stored && **stored == text->second) return {};
  return storage::write_material_text(context, id, text->second);
}

Result<void> write_files(const StoreContext& context, const storage::ArchiveContents& archive,
                         const std::string& id, OriginalsAside& aside) {
  if (auto written = write_text_if_any(context, archive, id); !written) return written;
  return import_material_files(context, id, archive.version_files, aside);
}

}  // namespace

Result<void> import_material_files(
    const StoreContext& context, std::string_view id,
    const std::map<std::string, storage::StagedFile, std::less<>>& version_files,
    OriginalsAside& aside) {
  platform::FileSystem& files = context.writer.file_system();
  for (const auto& [name, staged] : version_files) {
    const auto owner = storage::material_version_file_id(name);
    // The map holds the version files of the whole archive, so names belonging to other materials
    // are passed over.
    if (!owner || *owner != id) continue;
    const auto failed = [&](const std::string& why) -> Result<void> {
      return fail(fmt::format("가져온 파일을 저장하지 못했습니다({}): {}", name, why));
    };
    const fs::path target = materials_dir(context) / name;
    if (platform::path_exists(target)) {
      // A file already holding these bytes is left as it is: an import of the same archive
      // rewrites nothing.
      if (same_bytes(target, staged)) continue;
      // A stored original with other bytes has to leave its name before the rename or write below
      // replaces it.
      if (is_original_name(name)) {
        if (auto kept = keep_aside(context, aside, target); !kept) {
          return failed(kept.error().describe());
        }
      }
    }
    // Done only once a file really has to be written, so an import that changes nothing creates no
    // folder.
    if (auto made = files.create_directories(materials_dir(context)); !made) {
      return failed(made.error().describe());
    }
    // A link keeps the staged copy for a later archive record of the same id.
    const fs::path temporary = materials_dir(context) / (name + ".tmp");
    (void)files.remove_file(temporary);
    std::error_code link_error;
    // Linking avoids copying the data but needs both paths on one file system that supports hard
    // links. Any failure leads to the copy further down.
    fs::create_hard_link(staged.path, temporary, link_error);
    if (!link_error) {
      if (auto moved = files.rename_replace(temporary, target); !moved) {
        (void)files.remove_file(temporary);
        return failed(moved.error().describe());
      }
      continue;
    }
    // The fallback reads the whole staged file into memory and writes it through the store's
    // writer.
    auto bytes = platform::read_file(staged.path);
    if (!bytes) return failed(bytes.error().describe());
    if (auto written = context.writer.write(target, *bytes); !written) {
      return failed(written.error().describe());
    }
  }
  return {};
}

// Chooses between placing files, clearing files and doing nothing for each archive material, then
// persists its record. It stops at the first failure; materials handled before that stay imported.
Result<void> merge_imported_materials(RecordStoreState& state,
                                      const storage::ArchiveContents& archive,
                                      ImportCounts& counts, OriginalsAside& aside) {
  const StoreContext& context = state.context();
  for (const Material& material : archive.materials) {
    const std::string& id = material.meta.id;
    const auto stored = state.materials.find(id);
    // Points at the count to raise, which happens only after the record is persisted. "Unchanged"
    // also covers a deleted material that was unknown here or already deleted.
    std::uint32_t* counter = &counts.unchanged;
    if (stored == state.materials.end()) {
      if (material.meta.live()) {
        if (auto written = write_files(context, archive, id, aside); !written) return written;
        counter = &counts.added;
      }
    } else if (!compare_record_versions(material.meta, stored->second.meta)) {
      // Equal versions end here too, because compare_record_versions is strict; neither files nor
      // record are touched.
      ++counts.unchanged;
      continue;
    } else if (!material.meta.live()) {
      if (stored->second.meta.live()) {
        // Files go before the record. If clearing fails, the stored record is still the older live
        // one, so a repeated import reaches this branch again.
        if (auto cleared = clear_material_files(context, id, aside); !cleared) return cleared;
        counter = &counts.deleted;
      }
    } else {
      if (auto written = write_files(context, archive, id, aside); !written) return written;
      counter = &counts.updated;
    }
    if (auto persisted = storage::persist_material_record(state, material); !persisted) {
      return persisted;
    }
    ++*counter;
  }
  return {};
}

std::vector<std::string> materials_to_clear(const storage::Collection<Material>& stored,
                                            const std::vector<Material>& archive,
                                            const std::set<std::string, std::less<>>& live_ids) {
  std::vector<std::string> ids;
  for (const auto& [id, material] : stored) {
    if (!live_ids.contains(id)) ids.push_back(id);
  }
  // A material that is stored and also deleted in the archive is listed by both loops: stored a
  // and b, with the archive holding a deleted b, gives a, b, b.
  for (const Material& material : archive) {
    if (!live_ids.contains(material.meta.id)) ids.push_back(material.meta.id);
  }
  return ids;
}

Result<void> replace_materials_from_import(RecordStoreState& state,
                                          const storage::ArchiveContents& archive,
                                          ImportCounts& counts, OriginalsAside& aside) {
  const StoreContext& context = state.context();
  // The two sets answer different questions: `archive_ids` decides which records stay, `live_ids`
  // which materials keep their files.
  std::set<std::string, std::less<>> live_ids;
  std::set<std::string, std::less<>> archive_ids;
  for (const Material& material : archive.materials) {
    archive_ids.insert(material.meta.id);
    if (material.meta.live()) live_ids.insert(material.meta.id);
  }
  // Must be worked out before the loops below change state.materials; afterwards the ids of
  // removed materials could no longer be found there.
  const std::vector<std::string> to_clear =
      materials_to_clear(state.materials, archive.materials, live_ids);

  // Files of the live materials are placed before the first record is written, so a failure here
  // leaves the stored records as they were.
  for (const Material& material : archive.materials) {
    if (!material.meta.live()) continue;
    if (auto written = write_files(context, archive, material.meta.id, aside); !written) {
      return written;
    }
  }
  for (const Material& material : archive.materials) {
    const auto stored = state.materials.find(material.meta.id);
    // Compares the full values and ignores which copy is newer: in this mode a stored record with
    // a later version is still overwritten by the archive's.
    if (stored != state.materials.end() &&
        storage::material_to_value(stored->second) == storage::material_to_value(material)) {
      ++counts.unchanged;
      continue;
    }
    // Read before persisting, which may add the record to the map.
    const bool is_new = stored == state.materials.end();
    if (auto persisted = storage::persist_material_record(state, material); !persisted) {
      return persisted;
    }
    ++(is_new ? counts.added : counts.updated);
  }
  // Ids are collected first because erasing from the map inside the range loop would invalidate
  // its iterator.
  std::vector<std::string> gone;
  for (const auto& [id, material] : state.materials) {
    if (!archive_ids.contains(id)) gone.push_back(id);
  }
  platform::FileSystem& files = context.writer.file_system();
  for (const std::string& id : gone) {
    auto removed = files.remove_file(storage::material_record_path(context.data_dir(), id));
    // A record file that is already gone is no failure, since the wanted result is reached.
    if (!removed && !platform::is_not_found_error(removed.error())) {
      return fail(
          fmt::format("지우지 못했습니다(materials/{}): {}", id, removed.error().describe()));
    }
    const auto found = state.materials.find(id);
    // Only a live material counts as deleted; dropping one that was already soft-deleted changes
    // nothing for the user. The map entry goes after the file, so a failed removal keeps both.
    if (found->second.meta.live()) ++counts.deleted;
    state.materials.erase(found);
  }
  // Files are cleared last, when the live records that referred to them have been replaced or
  // removed.
  for (const std::string& id : to_clear) {
    if (auto cleared = clear_material_files(context, id, aside); !cleared) return cleared;
  }
  return {};
}

std::uint32_t count_missing_originals(const storage::Collection<Material>& materials,
                                      const std::filesystem::path& data_dir) {
  std::uint32_t missing = 0;
  for (const auto& [id, material] : materials) {
    if (!material.meta.live()) continue;
    // Older versions are not examined: a material with three versions counts once if the third
    // original is missing, and not at all if only the first is.
    const std::vector<storage::FileVersion>& versions = material.versions;
    if (versions.empty()) continue;
    std::error_code error;
    const auto status =
        fs::symlink_status(storage::material_version_path(data_dir, id, versions.back().n), error);
    if (error || !fs::is_regular_file(status)) ++missing;
  }
  return missing;
}

}  // namespace mireudam::domain
