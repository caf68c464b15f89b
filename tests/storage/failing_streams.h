// Stream files for tests that pass every call on to the real ones, except the one they were
// told to fail: opening an input whose path ends in a given text, or one step of writing an
// output (creating it, a write, the flush to disk, the close). Failures carry EACCES or ENOSPC.
// One test thread.
#pragma once

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/stream_files.h"

namespace mireudam::storage::test {

enum class OutputStep { kNone, kCreate, kWrite, kSync, kClose };

class FailingStreams final : public platform::StreamFiles {
 public:
  std::string failing_input;  // a path ending in this fails to open
  OutputStep failing_output = OutputStep::kNone;

  Result<std::unique_ptr<platform::InputFile>, platform::OsError> open_input(
      const std::filesystem::path& path) override {
    if (!failing_input.empty() && path.native().ends_with(failing_input)) {
      return fail(platform::os_error_from_errno(EACCES));
    }
    return platform::local_stream_files().open_input(path);
  }

  Result<std::unique_ptr<platform::OutputFile>, platform::OsError> create_output(
      const std::filesystem::path& path) override {
    if (failing_output == OutputStep::kCreate) return fail(platform::os_error_from_errno(EACCES));
    auto file = platform::local_stream_files().create_output(path);
    if (!file) return file;
    return std::unique_ptr<platform::OutputFile>(
        std::make_unique<Output>(std::move(file).value(), failing_output));
  }

 private:
  class Output final : public platform::OutputFile {
   public:
    Output(std::unique_ptr<platform::OutputFile> file, OutputStep failing)
        : file_(std::move(file)), failing_(failing) {}
    Result<void, platform::OsError> write_all(std::string_view bytes) override {
      if (failing_ == OutputStep::kWrite) return fail(platform::os_error_from_errno(ENOSPC));
      return file_->write_all(bytes);
    }
    Result<void, platform::OsError> seek(std::uint64_t offset) override {
      return file_->seek(offset);
    }
    Result<void, platform::OsError> sync() override {
      if (failing_ == OutputStep::kSync) return fail(platform::os_error_from_errno(ENOSPC));
      return file_->sync();
    }
    Result<void, platform::OsError> close() override {
      auto closed = file_->close();
      if (failing_ == OutputStep::kClose) return fail(platform::os_error_from_errno(ENOSPC));
      return closed;
    }

   private:
    std::unique_ptr<platform::OutputFile> file_;
    OutputStep failing_;
  };
};

}  // namespace mireudam::storage::test
