/*
 * Reads a folder's entries through an open descriptor and sorts them into kinds. The work is done
 * in open_and_list_folder, which returns the entries with the held folder; list_directory calls
 * it, joins each name to the folder path and lets the handle go. Kinds are looked up relative to
 * the held descriptor, so they stay right even if the folder is renamed during the listing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/directory_listing.h"

namespace mireudam::platform {
namespace {

EntryKind kind_of(int folder_fd, const dirent& entry) {
  if (entry.d_type == DT_REG) return EntryKind::kRegularFile;
  // The type from readdir settles most entries without a system call; only links and file systems
  // that report no type need the stat below.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return EntryKind::kOther;
  struct stat info {};
  // Flags of 0 follow links, so a link to a file counts as regular and a dangling one ends up as
  // kUnknown.
  if (::fstatat(folder_fd, entry.d_name, &info, 0) != 0) return EntryKind::kUnknown;
  return S_ISREG(info.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

}  // namespace

Result<ListedFolder, OsError> open_and_list_folder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  ListedFolder listed{FolderHandle(fd), {}};
  // The listing reads through a descriptor of its own, so the held one keeps its position.
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail(last_os_error());
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first, because close may overwrite errno. The copy is closed by hand only here: once
    // fdopendir succeeds, the stream owns it.
    const OsError error = last_os_error();
    ::close(copy);
    return fail(error);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an error the listing cannot get past
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The name is copied at once, since the next readdir may overwrite the entry.
    listed.entries.push_back(FolderEntry{entry->d_name, kind_of(fd, *entry)});
  }
  ::closedir(dir);  // closes the copy too
  return listed;
}

Result<std::vector<DirectoryEntry>, OsError> list_directory(const std::filesystem::path& folder) {
  auto listed = open_and_list_folder(folder);
  if (!listed) return fail(std::move(listed).error());
  std::vector<DirectoryEntry> entries;
  entries.reserve(listed->entries.size());
  for (FolderEntry& entry : listed->entries) {
    // Must come before the next line, which moves the name away.
    std::filesystem::path path = folder / entry.name;
    entries.push_back(DirectoryEntry{std::move(entry.name), std::move(path), entry.kind});
  }
  return entries;
}

}  // namespace mireudam::platform
