/*
 * Walks a folder tree into a sorted map of plain strings, so that a test can compare two snapshots
 * with == and see what was added, removed or altered.
 */
#include "support/folder_snapshot.h"

#include <system_error>

#include "support/env_guard.h"

namespace mireudam::testing {

std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return tree;
  for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), folder);
    // Looks at the entry itself instead of what it points to, so a dangling link still counts as a
    // link.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative.string()] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[relative.string()] = "folder";
    } else {
      tree[relative.string()] = "file:" + read_bytes(it->path());
    }
  }
  return tree;
}

}  // namespace mireudam::testing
