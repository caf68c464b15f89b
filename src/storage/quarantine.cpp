/*
 * Moves a damaged file into the folder for its kind under a name that is still free. Names are
 * tried in turn until the rename succeeds or fails for another reason than a taken name; the
 * shorter overload does the same on the local file system.
 */
#include "storage/quarantine.h"

#include <cerrno>
#include <string>

#include "platform/file_access.h"
#include "text/utf8.h"

namespace mireudam::storage {

Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind, platform::FileSystem& files) {
  const std::filesystem::path folder = quarantine_dir / kind;
  // The folder has to exist first, since a rename does not create its target's parent.
  if (auto made = files.create_directories(folder); !made) return fail(made.error());
  const std::string name =
      file.has_filename() ? text::to_utf8_lossy(file.filename().native()) : "unnamed";
  for (unsigned long long n = 0;; ++n) {
    const std::filesystem::path target =
        folder / (n == 0 ? name : name + "." + std::to_string(n));
    // This only skips names visibly in use; the rename decides, as a file may appear in between.
    if (platform::path_resolves(target)) continue;
    auto moved = files.rename_no_replace(file, target);
    if (moved) return target;
    // Taken after all (a dangling link, say): the next name.
    if (moved.error().code == EEXIST) continue;
    return fail(moved.error());
  }
}

Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind) {
  return quarantine_file(file, quarantine_dir, kind, platform::local_file_system());
}

}  // namespace mireudam::storage
