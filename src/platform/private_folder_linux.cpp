#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_folder.h"

namespace mireudam::platform {

Result<void, OsError> create_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return fail(last_os_error());
  return {};
}

Result<void, PrivateFolderError> verify_private_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const OsError error = last_os_error();
    if (error.code == ENOENT) return fail(PrivateFolderError{PrivateFolderProblem::kMissing, {}});
    return fail(PrivateFolderError{PrivateFolderProblem::kUnreadable, error});
  }
  if (S_ISLNK(info.st_mode)) return fail(PrivateFolderError{PrivateFolderProblem::kLink, {}});
  if (!S_ISDIR(info.st_mode)) {
    return fail(PrivateFolderError{PrivateFolderProblem::kNotAFolder, {}});
  }
  if (info.st_uid != ::geteuid()) {
    return fail(PrivateFolderError{PrivateFolderProblem::kForeignOwner, {}});
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return fail(PrivateFolderError{PrivateFolderProblem::kOpenToOthers, {}});
  }
  return {};
}

Result<void, OsError> restrict_to_owner(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0700) != 0) return fail(last_os_error());
  return {};
}

}  // namespace mireudam::platform
