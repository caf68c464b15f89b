/*
 * Uses the error_code overload of the standard library, so an unreadable working folder yields the
 * given path, not an exception.
 */
#include <system_error>

#include "platform/path_resolution.h"

namespace mireudam::platform {

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  std::error_code error;
  std::filesystem::path made = std::filesystem::absolute(path, error);
  return error ? path : made;
}

}  // namespace mireudam::platform
