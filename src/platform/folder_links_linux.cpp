/*
 * Re-points symbolic links and renames entries, relying on the kernel's rename to make each change
 * in one step. A new link is first built under a temporary name beside the old one, because
 * symlink itself cannot replace an existing name.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/folder_links.h"

namespace mireudam::platform {

Result<void, OsError> set_junction(const std::filesystem::path& link,
                                   const std::filesystem::path& target) {
  if (target.empty()) return fail(os_error_from_errno(EINVAL));
  std::error_code error;
  // A relative target stored in a link is resolved from the link's own folder, not the current
  // one, so it is made absolute first.
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error) return fail(os_error_from_errno(error.value()));
  std::filesystem::path temporary = link;
  // For a link "tool" and process 42 this gives "tool.tmp.42", in the same folder and so on the
  // same file system, which rename requires.
  temporary += ".tmp." + std::to_string(::getpid());
  // A link left by an interrupted run of this process id is ours to replace; anything else
  // under that name makes symlink fail with EEXIST.
  if (read_link_target(temporary)) (void)::unlink(temporary.c_str());
  if (::symlink(absolute.c_str(), temporary.c_str()) != 0) return fail(last_os_error());
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const OsError failure = last_os_error();
    (void)::unlink(temporary.c_str());
    return fail(failure);
  }
  return {};
}

std::optional<std::filesystem::path> read_link_target(const std::filesystem::path& path) {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it; the read is then repeated with twice the room.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  // The kernel checks and renames together, so nothing can slip in at the new name between the
  // two.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(last_os_error());
  }
  return {};
}

Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform
