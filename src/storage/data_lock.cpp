/*
 * Takes the exclusive lock on the data root and turns each kind of failure into a sentence for the
 * user.
 */
#include "storage/data_lock.h"

#include <fmt/format.h>

namespace mireudam::storage {

Result<platform::FileLock> lock_data_folder(const DataPaths& paths) {
  const std::filesystem::path lock_file = paths.root / "app.lock";
  auto lock = platform::lock_file_exclusive(lock_file);
  // Moves the lock out, so the caller becomes its holder.
  if (lock) return std::move(*lock);
  const platform::FileLockError& error = lock.error();
  switch (error.failure) {
    case platform::LockFailure::kOpen:
      return fail(fmt::format("잠금 파일을 열 수 없습니다: {} ({})", lock_file.string(),
                              error.os.describe()));
    case platform::LockFailure::kHeld:
      return fail(fmt::format(
          "미르담이 이미 이 자료 폴더({})를 쓰고 있습니다. 열려 있는 창을 쓰거나, 그 창을 닫은 "
          "뒤 다시 실행해 주세요.",
          paths.root.string()));
    // Leaves the switch for the shared return below, which also covers a value matching no case.
    case platform::LockFailure::kLock:
      break;
  }
  return fail(fmt::format("잠금 파일을 잠글 수 없습니다: {} ({})", lock_file.string(),
                          error.os.describe()));
}

}  // namespace mireudam::storage
