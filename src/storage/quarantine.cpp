#include "storage/quarantine.h"

#include <string>

#include "platform/file_access.h"
#include "platform/file_system.h"

namespace mireudam::storage {

Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind) {
  const std::filesystem::path folder = quarantine_dir / kind;
  platform::FileSystem& files = platform::local_file_system();
  if (auto made = files.create_directories(folder); !made) return fail(made.error());
  const std::string name = file.has_filename() ? file.filename().string() : "unnamed";
  std::filesystem::path target = folder / name;
  for (int n = 1; platform::path_exists(target); ++n) {
    target = folder / (name + "." + std::to_string(n));
  }
  if (auto moved = files.rename_replace(file, target); !moved) return fail(moved.error());
  return target;
}

}  // namespace mireudam::storage
