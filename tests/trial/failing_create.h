// The local file system, except that creating a file whose path ends with a given text fails
// with a full disk from its n-th time on, so a test can stop a seed at one chosen file.
#pragma once

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace mireudam::trial::test {

class FailingCreate final : public platform::FileSystem {
 public:
  FailingCreate(std::string path_end, int nth) : path_end_(std::move(path_end)), nth_(nth) {}

  Result<std::unique_ptr<platform::WritableFile>, platform::OsError> create_for_writing(
      const std::filesystem::path& path) override {
    if (path.string().ends_with(path_end_) && ++seen_ >= nth_) {
      return fail(platform::os_error_from_errno(ENOSPC));
    }
    return files_.create_for_writing(path);
  }
  Result<void, platform::OsError> rename_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override {
    return files_.rename_replace(from, to);
  }
  Result<void, platform::OsError> rename_no_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) override {
    return files_.rename_no_replace(from, to);
  }
  Result<void, platform::OsError> remove_file(const std::filesystem::path& path) override {
    return files_.remove_file(path);
  }
  Result<void, platform::OsError> create_directories(
      const std::filesystem::path& path) override {
    return files_.create_directories(path);
  }
  Result<void, platform::OsError> sync_folder(const std::filesystem::path& path) override {
    return files_.sync_folder(path);
  }

 private:
  platform::FileSystem& files_ = platform::local_file_system();
  std::string path_end_;
  int nth_;
  int seen_ = 0;
};

}  // namespace mireudam::trial::test
