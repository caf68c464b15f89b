/*
 * Deletes leftovers of earlier runs through two independent functions that share no state and
 * return nothing; a failed removal is logged by the first and dropped by the second.
 */
#include "storage/startup_sweeps.h"

#include <fmt/format.h>

#include <chrono>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/path_removal.h"

namespace mireudam::storage {

void clear_uploads_folder(const std::filesystem::path& root) {
  const std::filesystem::path uploads = root / "uploads";
  // A missing folder ends here too, so a start with nothing left over logs no warning.
  if (!platform::is_real_folder(uploads)) return;
  if (auto removed = platform::remove_tree(uploads); !removed) {
    log::warn("mireudam::storage::uploads",
              fmt::format("올리던 파일을 지우지 못했습니다: {}", removed.error().describe()));
  }
}

void clear_open_copies(const std::filesystem::path& temp_folder, const util::Clock& clock) {
  constexpr auto kKeptFor = std::chrono::hours(24);
  auto entries = platform::list_directory(temp_folder / kOpenCopiesFolderName);
  if (!entries) return;
  const auto now = clock.now();
  for (const platform::DirectoryEntry& entry : *entries) {
    auto modified = platform::modification_time(entry.path);
    if (!modified || *modified > now) continue;
    // Strictly more than 24 hours: an entry exactly 24 hours old stays until a later start.
    if (now - *modified > kKeptFor) (void)platform::remove_tree(entry.path);
  }
}

}  // namespace mireudam::storage
