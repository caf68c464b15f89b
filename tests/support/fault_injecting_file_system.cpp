/*
 * Passes file operations on to a wrapped file system, but first lets a test's plan for that kind
 * of operation fail, shorten or throw. The inject functions store one plan per operation under
 * mu_, and next_call consumes it and counts the call. Files that are created or opened come back
 * inside a FaultInjectingFile, which sends its writes, syncs, closes and truncations through the
 * same plans. A plan therefore belongs to the operation, not to a single file or path.
 */
#include "support/fault_injecting_file_system.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace mireudam::platform {
namespace {

using Operation = FaultInjectingFileSystem::Operation;

class FaultInjectingFile final : public WritableFile {
 public:
  // Keeps a reference to the file system that made it, so the file must not be used after that
  // file system is gone.
  FaultInjectingFile(FaultInjectingFileSystem& owner, std::unique_ptr<WritableFile> wrapped)
      : owner_(owner), wrapped_(std::move(wrapped)) {}

  Result<void, OsError> write_all(std::string_view bytes) override {
    FaultInjectingFileSystem::WriteFault fault = owner_.next_write(bytes.size());
    // The error member is a Result, so a false value means that a failure was injected.
    if (!fault.error) {
      // The first bytes really reach the file before the failure: with pass 3, "hello" leaves
      // "hel". The inner result is dropped because the caller gets the injected error either way.
      if (fault.pass > 0) (void)wrapped_->write_all(bytes.substr(0, fault.pass));
      return fault.error;
    }
    return wrapped_->write_all(bytes);
  }
  Result<void, OsError> sync() override {
    if (auto injected = owner_.next_call(Operation::kSync); !injected) return injected;
    return wrapped_->sync();
  }
  Result<void, OsError> close() override {
    if (auto injected = owner_.next_call(Operation::kClose); !injected) return injected;
    return wrapped_->close();
  }
  // Has no plan of its own, so it is neither counted nor made to fail here.
  Result<std::uint64_t, OsError> seek_to_end() override { return wrapped_->seek_to_end(); }
  Result<void, OsError> truncate(std::uint64_t length) override {
    if (auto injected = owner_.next_call(Operation::kTruncate); !injected) return injected;
    return wrapped_->truncate(length);
  }

 private:
  FaultInjectingFileSystem& owner_;
  std::unique_ptr<WritableFile> wrapped_;
};

}  // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& wrapped) : wrapped_(wrapped) {}

void FaultInjectingFileSystem::inject_failure(Operation operation, int error_number, int times,
                                              int after) {
  std::lock_guard lock(mu_);
  Plan& plan = plans_[static_cast<std::size_t>(operation)];
  plan.error_number = error_number;
  plan.times = times;
  plan.after = after;
  // Clears what an earlier inject_short_write left, otherwise this failure would also let some
  // bytes through.
  plan.short_write = 0;
}

void FaultInjectingFileSystem::inject_short_write(std::size_t written, int error_number,
                                                  int after) {
  std::lock_guard lock(mu_);
  Plan& plan = plans_[static_cast<std::size_t>(Operation::kWrite)];
  plan.error_number = error_number;
  plan.times = 1;
  plan.after = after;
  plan.short_write = written;
}

// Disarms the plans but keeps the call counts, so calls() still covers everything since
// construction.
void FaultInjectingFileSystem::clear() {
  std::lock_guard lock(mu_);
  for (Plan& plan : plans_) {
    plan.times = 0;
    plan.after = 0;
    plan.throw_what.clear();
  }
}

int FaultInjectingFileSystem::calls(Operation operation) const {
  std::lock_guard lock(mu_);
  return plans_[static_cast<std::size_t>(operation)].calls;
}

void FaultInjectingFileSystem::inject_exception(Operation operation, std::string what) {
  std::lock_guard lock(mu_);
  Plan& plan = plans_[static_cast<std::size_t>(operation)];
  // Drops a planned failure for the same operation. The exception ignores any delay and hits the
  // very next call.
  plan.times = 0;
  plan.after = 0;
  plan.throw_what = std::move(what);
}

Result<void, OsError> FaultInjectingFileSystem::next_call(Operation operation) {
  std::unique_lock lock(mu_);
  Plan& plan = plans_[static_cast<std::size_t>(operation)];
  // Counted before any decision, so calls that fail or throw are included.
  ++plan.calls;
  if (!plan.throw_what.empty()) {
    // Emptying the text makes the exception fire once; an empty text means none is planned.
    const std::string what = std::exchange(plan.throw_what, std::string());
    lock.unlock();
    throw std::runtime_error(what);
  }
  if (plan.times == 0) return {};
  // Successes are used up before failures: with after 1 and times 2, the first call passes, the
  // second and third fail, and the fourth passes.
  if (plan.after > 0) {
    --plan.after;
    return {};
  }
  // kEveryTime is never counted down, so such a plan lasts until it is cleared or replaced.
  if (plan.times != kEveryTime) --plan.times;
  return fail(os_error_from_errno(plan.error_number));
}

FaultInjectingFileSystem::WriteFault FaultInjectingFileSystem::next_write(std::size_t size) {
  std::size_t pass = 0;
  {
    std::lock_guard lock(mu_);
    const Plan& plan = plans_[static_cast<std::size_t>(Operation::kWrite)];
    // Must be read before next_call, which changes times and after. The length is capped at the
    // write's size: a planned 10 on a 5 byte write passes all 5, and the write still reports
    // failure.
    if (plan.times != 0 && plan.after == 0) pass = plan.short_write < size ? plan.short_write : size;
  }
  WriteFault fault;
  fault.error = next_call(Operation::kWrite);
  fault.pass = fault.error ? size : pass;
  return fault;
}

Result<std::unique_ptr<WritableFile>, OsError> FaultInjectingFileSystem::wrap(
    Result<std::unique_ptr<WritableFile>, OsError> file) {
  // A real error from the wrapped file system goes back unchanged, as there is no file to wrap.
  if (!file) return file;
  return std::unique_ptr<WritableFile>(
      std::make_unique<FaultInjectingFile>(*this, std::move(*file)));
}

Result<std::unique_ptr<WritableFile>, OsError> FaultInjectingFileSystem::create_for_writing(
    const std::filesystem::path& path) {
  // Returns before the wrapped call, so an injected failure creates nothing. The error is repacked
  // because this function's Result carries a file. create_file_no_follow shares this plan and its
  // count.
  if (auto injected = next_call(Operation::kCreate); !injected) return fail(injected.error());
  return wrap(wrapped_.create_for_writing(path));
}

Result<std::unique_ptr<WritableFile>, OsError> FaultInjectingFileSystem::create_file_no_follow(
    const std::filesystem::path& path) {
  if (auto injected = next_call(Operation::kCreate); !injected) return fail(injected.error());
  return wrap(wrapped_.create_file_no_follow(path));
}

Result<std::unique_ptr<WritableFile>, OsError> FaultInjectingFileSystem::open_file_no_follow(
    const std::filesystem::path& path) {
  if (auto injected = next_call(Operation::kOpen); !injected) return fail(injected.error());
  return wrap(wrapped_.open_file_no_follow(path));
}

Result<void, OsError> FaultInjectingFileSystem::rename_replace(const std::filesystem::path& from,
                                                               const std::filesystem::path& to) {
  if (auto injected = next_call(Operation::kRename); !injected) return injected;
  return wrapped_.rename_replace(from, to);
}

Result<void, OsError> FaultInjectingFileSystem::rename_no_replace(
    const std::filesystem::path& from, const std::filesystem::path& to) {
  // Planned apart from kRename, so a test can fail one kind of rename while the other goes on
  // working.
  if (auto injected = next_call(Operation::kRenameNoReplace); !injected) return injected;
  return wrapped_.rename_no_replace(from, to);
}

Result<void, OsError> FaultInjectingFileSystem::remove_file(const std::filesystem::path& path) {
  if (auto injected = next_call(Operation::kRemove); !injected) return injected;
  return wrapped_.remove_file(path);
}

Result<void, OsError> FaultInjectingFileSystem::create_directories(
    const std::filesystem::path& path) {
  if (auto injected = next_call(Operation::kCreateDirectories); !injected) return injected;
  return wrapped_.create_directories(path);
}

Result<void, OsError> FaultInjectingFileSystem::sync_folder(const std::filesystem::path& path) {
  if (auto injected = next_call(Operation::kSyncFolder); !injected) return injected;
  return wrapped_.sync_folder(path);
}

}  // namespace mireudam::platform
