// AtomicWriter: writes a whole file so that a reader, a crash or a power cut never finds a
// half-written file under the target's name. The bytes go to "<target>.tmp" in the same folder,
// are flushed to the disk and renamed over the target in one step, and the folder is flushed
// after the rename so that the rename itself survives a power cut. Moments in which another
// program holds the file (permission denied, busy) are ridden out with three short retries.
// Thread rule: any thread, but the writer takes no lock: two writers of one target share one
// temporary name, so callers that could do that serialise their writes themselves.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/sleeper.h"
#include "util/result.h"

namespace mireudam::base {

class AtomicWriter {
 public:
  AtomicWriter(platform::FileSystem& files, platform::Sleeper& sleeper);

  // Writes `bytes` as the whole new content of `path`, creating missing parent folders (0700)
  // first; the file is created 0600. Blocks the calling thread: at most four attempts with
  // 50, 100 and 150 ms of sleep between them. On failure returns the OS error of the step that
  // failed last; the target then keeps its old content (or stays absent) and the temporary file
  // is deleted. A parent folder that cannot be made fails at once, without retries. A folder
  // flush that fails after the rename is only logged as a warning: the new content is in place.
  Result<void, platform::OsError> write(const std::filesystem::path& path,
                                        std::string_view bytes) const;

  // The file system it writes through; the store removes its own files through it as well.
  platform::FileSystem& file_system() const { return files_; }

 private:
  Result<void, platform::OsError> attempt(const std::filesystem::path& temporary,
                                          const std::filesystem::path& target,
                                          std::string_view bytes) const;
  void flush_folder_of(const std::filesystem::path& target) const;

  // Fixed after construction
  platform::FileSystem& files_;
  platform::Sleeper& sleeper_;
};

// The writer over the real file system, sleeping for real.
Result<void, platform::OsError> atomic_write(const std::filesystem::path& path,
                                             std::string_view bytes);

}  // namespace mireudam::base
