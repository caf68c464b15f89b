#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory_listing.h"

namespace mireudam::platform {
namespace {

EntryKind kind_of(int folder_fd, const dirent& entry) {
  if (entry.d_type == DT_REG) return EntryKind::kRegularFile;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return EntryKind::kOther;
  struct stat info {};
  if (::fstatat(folder_fd, entry.d_name, &info, 0) != 0) return EntryKind::kUnknown;
  return S_ISREG(info.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

}  // namespace

Result<std::vector<DirectoryEntry>, OsError> list_directory(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error());
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const OsError error = last_os_error();
    ::close(fd);
    return fail(error);
  }
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an error the listing cannot get past
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    DirectoryEntry item;
    item.name = entry->d_name;
    item.path = folder / item.name;
    item.kind = kind_of(fd, *entry);
    entries.push_back(std::move(item));
  }
  ::closedir(dir);  // closes fd too
  return entries;
}

}  // namespace mireudam::platform
