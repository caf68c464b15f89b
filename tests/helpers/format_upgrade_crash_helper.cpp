// Runs the start's preparation of a data folder over a file system that ends the process with
// SIGKILL at its Nth operation, so a test can check that any interrupted conversion is finished
// by the next start.
//   format_upgrade_crash_helper <root> <N> before|after
// N = 0 never kills; the helper then prints the number of operations it made and exits 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/atomic_writer.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/sleeper.h"
#include "storage/data_meta.h"
#include "storage/data_paths.h"
#include "util/clock.h"

namespace {

using mireudam::Result;
using mireudam::platform::OsError;
namespace fs = std::filesystem;

class KillingFileSystem final : public mireudam::platform::FileSystem {
 public:
  KillingFileSystem(long kill_at, bool after) : kill_at_(kill_at), after_(after) {}
  long operations() const { return count_; }

  template <class Call>
  auto run(Call&& call) {
    const bool kill_now = ++count_ == kill_at_;
    if (kill_now && !after_) std::raise(SIGKILL);
    auto result = call();
    if (kill_now) std::raise(SIGKILL);
    return result;
  }

  Result<std::unique_ptr<mireudam::platform::WritableFile>, OsError> create_for_writing(
      const fs::path& path) override;
  Result<void, OsError> rename_replace(const fs::path& from, const fs::path& to) override {
    return run([&] { return real().rename_replace(from, to); });
  }
  Result<void, OsError> rename_no_replace(const fs::path& from, const fs::path& to) override {
    return run([&] { return real().rename_no_replace(from, to); });
  }
  Result<void, OsError> remove_file(const fs::path& path) override {
    return run([&] { return real().remove_file(path); });
  }
  Result<void, OsError> create_directories(const fs::path& path) override {
    return run([&] { return real().create_directories(path); });
  }
  Result<void, OsError> sync_folder(const fs::path& path) override {
    return run([&] { return real().sync_folder(path); });
  }

 private:
  static mireudam::platform::FileSystem& real() { return mireudam::platform::local_file_system(); }
  long kill_at_;
  bool after_;
  long count_ = 0;
};

class KillingFile final : public mireudam::platform::WritableFile {
 public:
  KillingFile(KillingFileSystem& owner, std::unique_ptr<mireudam::platform::WritableFile> file)
      : owner_(owner), file_(std::move(file)) {}
  Result<void, OsError> write_all(std::string_view bytes) override {
    return owner_.run([&] { return file_->write_all(bytes); });
  }
  Result<void, OsError> sync() override { return owner_.run([&] { return file_->sync(); }); }
  Result<void, OsError> close() override { return owner_.run([&] { return file_->close(); }); }

 private:
  KillingFileSystem& owner_;
  std::unique_ptr<mireudam::platform::WritableFile> file_;
};

Result<std::unique_ptr<mireudam::platform::WritableFile>, OsError>
KillingFileSystem::create_for_writing(const fs::path& path) {
  auto file = run([&] { return real().create_for_writing(path); });
  if (!file) return file;
  return std::unique_ptr<mireudam::platform::WritableFile>(
      std::make_unique<KillingFile>(*this, std::move(*file)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <root> <N> before|after\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  KillingFileSystem files(std::atol(argv[2]), std::string_view(argv[3]) == "after");
  mireudam::platform::RecordingSleeper sleeper;
  mireudam::base::AtomicWriter writer(files, sleeper);
  mireudam::platform::SystemRandom random;
  const auto paths = mireudam::storage::build_data_paths(root, root, false, false);
  auto meta = mireudam::storage::prepare_data_folder(
      paths, {writer, mireudam::util::system_clock(), random, {}});
  if (!meta) {
    std::fprintf(stderr, "%s\n", meta.error().c_str());
    return 1;
  }
  std::printf("%ld\n", files.operations());
  return 0;
}
