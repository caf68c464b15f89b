/*
 * Creates folders closed to other accounts and checks existing ones before use. Creation makes the
 * folder, opens it without following a link, then sets the mode and strips the access lists
 * through the descriptor. Checking looks at the path with lstat to name the kind of problem, opens
 * the folder, and lets check_open_folder judge the descriptor, so the verdict and the returned
 * handle concern the same folder. Creation does not look at the owner or the parent; those belong
 * to the check.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/private_folder.h"

namespace mireudam::platform {
namespace {

// Linux exposes access lists as extended attributes: the first governs the folder itself, the
// second is handed to entries created inside it.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The on-disk form of a POSIX access list: a 4-byte version, then 8-byte entries of tag,
// permissions and id.
constexpr std::uint16_t kAclUser = 0x02;
// Only the tags for named users and groups matter here; the owner, the owning group and the others
// already show in the mode bits.
constexpr std::uint16_t kAclGroup = 0x08;

// No such attribute, or a file system without access lists: either way there is no list that could
// grant anything.
bool absent_or_unsupported(int error) {
  return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

enum class AclState { kAbsent, kPresent, kUnreadable };

// Reads an access-list attribute of the open folder.
AclState read_acl(int fd, const char* name, std::vector<std::uint8_t>& bytes) {
  // The size is asked first and the list read second. A list that grows in between gives ERANGE
  // and is measured again; after four such rounds it counts as unreadable.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return absent_or_unsupported(errno) ? AclState::kAbsent : AclState::kUnreadable;
    bytes.assign(static_cast<std::size_t>(size), 0);
    const ssize_t got = ::fgetxattr(fd, name, bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return AclState::kPresent;
    }
    if (errno != ERANGE) {
      return absent_or_unsupported(errno) ? AclState::kAbsent : AclState::kUnreadable;
    }
  }
  return AclState::kUnreadable;
}

// Whether an access list holds an entry for a named user or group that grants anything; a
// malformed list counts as granting.
bool acl_grants_named(const std::vector<std::uint8_t>& bytes) {
  // The length test comes first because the unsigned subtraction would wrap below 4. 28 bytes hold
  // three entries (24 / 8), while 30 leave a remainder of 2 and count as malformed.
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0) return true;
  for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    std::memcpy(&tag, bytes.data() + at, sizeof tag);
    std::memcpy(&perm, bytes.data() + at + 2, sizeof perm);
    // The list's mask is not applied: an entry it silences today would grant again once a chmod
    // widened the group bits.
    if ((tag == kAclUser || tag == kAclGroup) && (perm & 07) != 0) return true;
  }
  return false;
}

// Success also when there was nothing to remove, so it can run on any new folder.
Result<void, OsError> strip_acls(int fd) {
  for (const char* name : {kAccessAcl, kDefaultAcl}) {
    if (::fremovexattr(fd, name) != 0 && !absent_or_unsupported(errno)) {
      return fail(last_os_error());
    }
  }
  return {};
}

PrivateFolderError problem(PrivateFolderProblem kind, OsError os = {}) {
  return PrivateFolderError{kind, std::move(os)};
}

// The checks on an opened folder, in their order.
Result<void, PrivateFolderError> check_open_folder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(problem(PrivateFolderProblem::kUncheckable));
  if (!S_ISDIR(info.st_mode)) return fail(problem(PrivateFolderProblem::kNotAFolder));
  // The effective user is compared, as that is the account new folders belong to.
  if (info.st_uid != ::geteuid()) return fail(problem(PrivateFolderProblem::kForeignOwner));
  std::vector<std::uint8_t> default_acl;
  const AclState default_state = read_acl(fd, kDefaultAcl, default_acl);
  // Presence is enough for refusal, whatever the list grants.
  if (default_state == AclState::kPresent) return fail(problem(PrivateFolderProblem::kInheritsAcl));
  if ((info.st_mode & S_IRWXO) != 0) return fail(problem(PrivateFolderProblem::kOpenToEveryone));
  if ((info.st_mode & S_IRWXG) != 0) return fail(problem(PrivateFolderProblem::kOpenToOthers));
  std::vector<std::uint8_t> access_acl;
  const AclState access_state = read_acl(fd, kAccessAcl, access_acl);
  if (access_state == AclState::kPresent && acl_grants_named(access_acl)) {
    return fail(problem(PrivateFolderProblem::kOpenToOthers));
  }
  // Reported late so that a definite finding wins: an unreadable list on a folder of mode 0750
  // gives kOpenToOthers, not kAclUnreadable.
  if (default_state == AclState::kUnreadable || access_state == AclState::kUnreadable) {
    return fail(problem(PrivateFolderProblem::kAclUnreadable));
  }
  // The parent of the folder as opened (not of its path).
  struct stat parent {};
  if (::fstatat(fd, "..", &parent, 0) != 0) return fail(problem(PrivateFolderProblem::kUncheckable));
  // A parent of mode 0755 or 1777 passes, 0775 does not: with the sticky bit, write permission
  // alone does not allow renaming another user's entry.
  if ((parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0) {
    return fail(problem(PrivateFolderProblem::kParentWritable));
  }
  return {};
}

int open_folder_nofollow(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<void, OsError> create_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return fail(last_os_error());
  const int fd = open_folder_nofollow(AT_FDCWD, path.c_str());
  if (fd < 0) return fail(last_os_error());
  FolderHandle made(fd);
  // mkdir's mode is cut by the umask (0200 would leave 0500), fchmod's is not. Setting it before
  // the lists are stripped also clears the mask that an inherited list shows as group bits.
  if (::fchmod(fd, 0700) != 0) return fail(last_os_error());
  if (auto stripped = strip_acls(fd); !stripped) return fail(std::move(stripped).error());
  return {};
}

Result<FolderHandle, OsError> create_private_folder_in(const FolderHandle& parent,
                                                       std::string_view name) {
  const std::string component(name);
  // mkdirat fails on an existing name, so the mode and lists of a folder already there are not
  // touched.
  if (::mkdirat(parent.fd(), component.c_str(), 0700) != 0) return fail(last_os_error());
  const int fd = open_folder_nofollow(parent.fd(), component.c_str());
  if (fd < 0) return fail(last_os_error());
  FolderHandle made(fd);
  if (::fchmod(fd, 0700) != 0) return fail(last_os_error());
  if (auto stripped = strip_acls(fd); !stripped) return fail(std::move(stripped).error());
  return made;
}

Result<FolderHandle, PrivateFolderError> open_private_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const OsError error = last_os_error();
    if (error.code == ENOENT) return fail(problem(PrivateFolderProblem::kMissing));
    // Only kUnreadable carries the OS error; the other problems say enough by their kind.
    return fail(problem(PrivateFolderProblem::kUnreadable, error));
  }
  // lstat first, so that a link and a file stay told apart.
  if (S_ISLNK(info.st_mode)) return fail(problem(PrivateFolderProblem::kLink));
  if (!S_ISDIR(info.st_mode)) return fail(problem(PrivateFolderProblem::kNotAFolder));
  const int fd = open_folder_nofollow(AT_FDCWD, path.c_str());
  if (fd < 0) {
    const OsError error = last_os_error();
    // Swapped since the look: a link gives ELOOP, a file ENOTDIR.
    if (error.code == ELOOP) return fail(problem(PrivateFolderProblem::kLink));
    if (error.code == ENOTDIR) return fail(problem(PrivateFolderProblem::kNotAFolder));
    if (error.code == ENOENT) return fail(problem(PrivateFolderProblem::kMissing));
    return fail(problem(PrivateFolderProblem::kUnreadable, error));
  }
  FolderHandle folder(fd);
  if (auto checked = check_open_folder(fd); !checked) return fail(std::move(checked).error());
  return folder;
}

// The handle is dropped on return, so the answer holds for this moment only. Code that goes on to
// use the folder should keep the handle from open_private_folder.
Result<void, PrivateFolderError> verify_private_folder(const std::filesystem::path& path) {
  auto opened = open_private_folder(path);
  if (!opened) return fail(std::move(opened).error());
  return {};
}

// Sets the mode alone: a default access list stays, and open_private_folder would still answer
// kInheritsAcl.
Result<void, OsError> restrict_to_owner(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0700) != 0) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform
