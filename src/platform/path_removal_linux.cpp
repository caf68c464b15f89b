/*
 * Removal works on directory descriptors and single names rather than on full paths. remove_tree
 * opens the parent and passes the last component to remove_entry_in, which notes the device of the
 * containing folder; remove_at and remove_contents then call each other down the tree, carrying
 * that device as the limit. One descriptor stays open per nested level, since a folder is removed
 * by name through its parent once it is empty. The remaining functions are single calls on a path
 * that look at or remove the entry itself.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path_removal.h"

namespace mireudam::platform {
namespace {

int open_folder_at(int dirfd, const char* name) {
  // O_DIRECTORY makes the open fail on anything but a folder, so a pipe put in its place cannot
  // block the walk.
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Result<void, OsError> remove_at(int dirfd, const std::string& name, dev_t device);

// Removes everything inside the open folder `fd`, relative to it: links are removed as
// themselves, folders are entered only when opened without following links and only when they
// lie on `device`.
Result<void, OsError> remove_contents(const FolderHandle& folder, dev_t device) {
  // The names are listed before anything is removed. An entry added later is not visited, and the
  // folder's own removal then fails with ENOTEMPTY.
  auto names = entry_names(folder);
  if (!names) return fail(std::move(names).error());
  Result<void, OsError> outcome;
  for (const std::string& name : *names) {
    // The first error is kept and the loop goes on: if b gives EACCES and c gives EPERM among a, b
    // and c, a is gone and EACCES is returned.
    if (auto removed = remove_at(folder.fd(), name, device); !removed && outcome) {
      outcome = fail(std::move(removed).error());
    }
  }
  return outcome;
}

Result<void, OsError> remove_at(int dirfd, const std::string& name, dev_t device) {
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(last_os_error());
  }
  if (S_ISDIR(info.st_mode)) {
    // A different device means something is mounted here; it is refused before being opened.
    if (info.st_dev != device) return fail(os_error_from_errno(EXDEV));
    const int fd = open_folder_at(dirfd, name.c_str());
    if (fd < 0) {
      // Turned into a link or a file since the look: remove that thing itself.
      if (errno != ELOOP && errno != ENOTDIR) return fail(last_os_error());
    } else {
      FolderHandle inner(fd);
      struct stat opened {};
      if (::fstat(fd, &opened) != 0) return fail(last_os_error());
      // The name may have come to mean another folder between fstatat and openat, so the device is
      // checked again on what was really opened.
      if (opened.st_dev != device) return fail(os_error_from_errno(EXDEV));
      if (auto emptied = remove_contents(inner, device); !emptied) return emptied;
      // ENOENT means that someone else removed it first, which is the wanted result.
      if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return fail(last_os_error());
      }
      return {};
    }
  }
  // Without AT_REMOVEDIR this call refuses folders, so a name that became a folder again gives an
  // error.
  if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

}  // namespace

Result<void, OsError> remove_tree(const std::filesystem::path& given) {
  // A trailing slash leaves no filename: "runs/old/" becomes "runs/old", so that the last
  // component can be split off below. An empty path stays empty and gives EINVAL.
  const std::filesystem::path path = given.has_filename() ? given : given.parent_path();
  if (path.empty()) return fail(os_error_from_errno(EINVAL));
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  const int dirfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    // Without a parent there can be nothing at the path, which counts as success.
    if (errno == ENOENT) return {};
    return fail(last_os_error());
  }
  FolderHandle holder(dirfd);
  return remove_entry_in(holder, path.filename().string());
}

Result<void, OsError> remove_entry_in(const FolderHandle& folder, std::string_view name) {
  struct stat info {};
  // The limit is the device of the containing folder, so an entry that is itself a mount point
  // fails with EXDEV.
  if (::fstat(folder.fd(), &info) != 0) return fail(last_os_error());
  return remove_at(folder.fd(), std::string(name), info.st_dev);
}

// Unlike remove_tree, a missing path is an error here (ENOENT).
Result<void, OsError> remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

// A failed lstat also gives false, so false does not prove that something else is there.
bool is_real_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<EntryType, OsError> entry_type(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  if (S_ISLNK(info.st_mode)) return EntryType::kLink;
  return S_ISDIR(info.st_mode) ? EntryType::kFolder : EntryType::kOther;
}

// unlink does not check for a link: a regular file would be removed as well. Callers must know the
// type first, for instance from entry_type.
Result<void, OsError> remove_link(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<std::chrono::system_clock::time_point, OsError> modification_time(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  // Both parts are added as nanoseconds before the cast to the clock's own tick: 5 s and 250 ns
  // make 5,000,000,250 ns.
  const auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace mireudam::platform
