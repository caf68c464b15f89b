#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/path_removal.h"

namespace mireudam::platform {

Result<void, OsError> remove_tree(const std::filesystem::path& path) {
  std::error_code error;
  // remove_all removes links as themselves and does not descend through them.
  std::filesystem::remove_all(path, error);
  if (error) return fail(os_error_from_errno(error.value()));
  return {};
}

Result<void, OsError> remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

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

Result<void, OsError> remove_link(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<std::chrono::system_clock::time_point, OsError> modification_time(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  const auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace mireudam::platform
