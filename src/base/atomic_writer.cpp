#include "base/atomic_writer.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "base/log.h"

namespace mireudam::base {
namespace {

constexpr int kMaxAttempts = 4;
constexpr std::chrono::milliseconds kRetryStep{50};
constexpr std::string_view kTarget = "mireudam::atomic_writer";

}  // namespace

AtomicWriter::AtomicWriter(platform::FileSystem& files, platform::Sleeper& sleeper)
    : files_(files), sleeper_(sleeper) {}

Result<void, platform::OsError> AtomicWriter::write(const std::filesystem::path& path,
                                                    std::string_view bytes) const {
  if (path.has_parent_path()) {
    if (auto made = files_.create_directories(path.parent_path()); !made) return made;
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";

  for (int failed = 0;;) {
    auto written = attempt(temporary, path, bytes);
    if (written) {
      flush_folder_of(path);
      return written;
    }
    ++failed;
    if (failed == kMaxAttempts || !platform::is_access_or_in_use_error(written.error())) {
      (void)files_.remove_file(temporary);
      return written;
    }
    sleeper_.sleep_for(kRetryStep * failed);
  }
}

// One attempt. A failure before the rename deletes the temporary file; a failed rename leaves
// it for the next attempt, which truncates it.
Result<void, platform::OsError> AtomicWriter::attempt(const std::filesystem::path& temporary,
                                                      const std::filesystem::path& target,
                                                      std::string_view bytes) const {
  auto created = files_.create_for_writing(temporary);
  if (!created) {
    (void)files_.remove_file(temporary);
    return fail(std::move(created).error());
  }
  std::unique_ptr<platform::WritableFile> file = std::move(*created);
  Result<void, platform::OsError> done = file->write_all(bytes);
  if (done) done = file->sync();
  // A close that fails may have lost data as well, so it counts like a failed write.
  if (done) done = file->close();
  if (!done) {
    file.reset();
    (void)files_.remove_file(temporary);
    return done;
  }
  return files_.rename_replace(temporary, target);
}

// The new content is in place once the rename is done; a folder that cannot be flushed only
// leaves the rename less sure to survive a power cut, so it is a warning and not a failed save.
void AtomicWriter::flush_folder_of(const std::filesystem::path& target) const {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (auto flushed = files_.sync_folder(folder); !flushed) {
    log::warn(kTarget, fmt::format("폴더를 디스크에 반영하지 못했습니다: {} ({})", folder.string(),
                                   flushed.error().describe()));
  }
}

Result<void, platform::OsError> atomic_write(const std::filesystem::path& path,
                                             std::string_view bytes) {
  static const AtomicWriter writer(platform::local_file_system(), platform::system_sleeper());
  return writer.write(path, bytes);
}

}  // namespace mireudam::base
