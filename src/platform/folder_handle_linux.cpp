/*
 * Keeps ownership of an open folder's descriptor in one handle and lists the folder through that
 * descriptor instead of its path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_handle.h"

namespace mireudam::platform {

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  // Without this test, assigning a handle to itself would close its own folder.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<std::string>, OsError> entry_names(const FolderHandle& folder) {
  // Opening "." afresh gives the listing its own read position, so repeated or parallel listings
  // start at the beginning; closedir later closes this descriptor and not the handle's.
  const int copy = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail(last_os_error());
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const OsError error = last_os_error();
    ::close(copy);
    return fail(error);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return fail(os_error_from_errno(error));
  return names;
}

}  // namespace mireudam::platform
