// Importing an export back into the folder it came from, timed: the synthetic five-year folder
// with 200 materials is exported, then imported into the same store in merge and in replace
// mode. Nothing changed, so neither import may write a record file (a ".json" of the data
// folder), counted through the file-system seam; the pre-import backup goes to the backups
// folder, and the material files that replace mode puts in place for every live material are
// counted apart. The pre-import backup is timed apart (between the import's hooks); the rest of
// each import takes at most twice the reading of the same archive in the same run. Several
// rounds, the two modes taking turns; prints each round's times, the medians, the ratios and
// the counts; exits 2 when a target is missed.
//
//   mireudam_import_bench [rounds] [folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>
#include <string>

#include "bench_row.h"
#include "domain/archive_workers.h"
#include "domain/import_workers.h"
#include "five_year_folder.h"
#include "platform/file_system.h"
#include "storage/data_paths.h"
#include "storage/record_store_load.h"

namespace {

namespace fs = std::filesystem;
using namespace mireudam;

// The local file system, counting the files renamed into place inside one folder: record files
// (".json") and the others apart.
class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(fs::path watched) : watched_(std::move(watched)) {}
  int records_renamed() const { return records_; }
  int others_renamed() const { return others_; }

  Result<std::unique_ptr<platform::WritableFile>, platform::OsError> create_for_writing(
      const fs::path& path) override {
    return real_.create_for_writing(path);
  }
  Result<void, platform::OsError> rename_replace(const fs::path& from, const fs::path& to) override {
    count(to);
    return real_.rename_replace(from, to);
  }
  Result<void, platform::OsError> rename_no_replace(const fs::path& from,
                                                    const fs::path& to) override {
    count(to);
    return real_.rename_no_replace(from, to);
  }
  Result<void, platform::OsError> remove_file(const fs::path& path) override {
    return real_.remove_file(path);
  }
  Result<void, platform::OsError> create_directories(const fs::path& path) override {
    return real_.create_directories(path);
  }
  Result<void, platform::OsError> sync_folder(const fs::path& path) override {
    return real_.sync_folder(path);
  }
  Result<std::unique_ptr<platform::WritableFile>, platform::OsError> create_file_no_follow(
      const fs::path& path) override {
    return real_.create_file_no_follow(path);
  }
  Result<std::unique_ptr<platform::WritableFile>, platform::OsError> open_file_no_follow(
      const fs::path& path) override {
    return real_.open_file_no_follow(path);
  }

 private:
  void count(const fs::path& to) {
    const auto [end, ignored] = std::mismatch(watched_.begin(), watched_.end(), to.begin(), to.end());
    if (end != watched_.end()) return;
    ++(to.extension() == ".json" ? records_ : others_);
  }
  platform::FileSystem& real_ = platform::local_file_system();
  fs::path watched_;
  int records_ = 0;
  int others_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const fs::path& folder, int rounds) {
  const fs::path root = folder / "root";
  const storage::DataPaths paths = storage::build_data_paths(root, root, false, false);
  if (!storage::create_data_folders(paths)) return 1;
  bench::write_five_year_folder(paths.data_dir);
  bench::write_materials(paths.data_dir, 200, 256 * 1024);

  CountingFileSystem files(paths.data_dir);
  storage::StoreServices services;
  services.files = &files;
  auto store = storage::load_record_store(paths, services);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  const fs::path archive = folder / "export.zip";
  if (auto exported = domain::export_zip_worker(**store, {archive.string()}); !exported) {
    std::fprintf(stderr, "%s\n", exported.error().c_str());
    return 1;
  }
  std::printf("archive: %.1f MiB\n", static_cast<double>(fs::file_size(archive)) / (1 << 20));

  struct Times {
    std::vector<double> reading, importing, backup, rest;
  };
  Times times[2];
  bool met = true;
  std::chrono::steady_clock::time_point backup_start;
  double backup_seconds = 0;
  domain::set_import_test_hooks(
      {{}, [&] { backup_start = std::chrono::steady_clock::now(); },
       [&] { backup_seconds = seconds_since(backup_start); }});
  for (int round = 0; round < rounds; ++round) {
    for (const auto mode : {domain::ImportMode::kMerge, domain::ImportMode::kReplace}) {
      const char* name = mode == domain::ImportMode::kMerge ? "merge" : "replace";
      Times& t = times[mode == domain::ImportMode::kMerge ? 0 : 1];
      const double reading = bench::time_import_reading(archive, root);
      if (reading < 0) return 1;
      const int records_before = files.records_renamed();
      const int others_before = files.others_renamed();
      const auto start = std::chrono::steady_clock::now();
      auto imported = domain::import_archive(**store, archive, mode);
      const double importing = seconds_since(start);
      if (!imported) {
        std::fprintf(stderr, "%s: %s\n", name, imported.error().c_str());
        return 1;
      }
      const int written = files.records_renamed() - records_before;
      const double rest = importing - backup_seconds;
      std::printf("round %d %s: reading %.3f s, import %.3f s (backup %.3f s, the rest %.3f s = "
                  "%.2fx, target at most 2x), %d record files written (target 0), %d material "
                  "files put in place\n",
                  round + 1, name, reading, importing, backup_seconds, rest, rest / reading,
                  written, files.others_renamed() - others_before);
      std::fflush(stdout);
      met = met && written == 0;
      t.reading.push_back(reading);
      t.importing.push_back(importing);
      t.backup.push_back(backup_seconds);
      t.rest.push_back(rest);
    }
  }
  domain::set_import_test_hooks({});
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (int m = 0; m < 2; ++m) {
    const Times& t = times[m];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < t.rest.size(); ++i) ratios.push_back(t.rest[i] / t.reading[i]);
    const double ratio = median(ratios);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s, median of %d: reading %.3f s, import %.3f s, backup %.3f s, import apart "
                "from the backup %.3f s = %.2fx its reading (%.2f-%.2f; target at most 2x)\n",
                m == 0 ? "merge" : "replace", rounds, median(t.reading), median(t.importing),
                median(t.backup), median(t.rest), ratio, ratios.front(), ratios.back());
    bench::print_row({std::string("import_zip back into the same folder, ") +
                          (m == 0 ? "merge" : "replace") + ", apart from the backup",
                      bench::fixed(median(t.rest), 3) + " s",
                      "archive read " + bench::fixed(median(t.reading), 3) + " s",
                      bench::fixed(ratio) + "x", "<= 2x", rounds,
                      bench::fixed(ratios.front()) + "-" + bench::fixed(ratios.back()),
                      ratio <= 2});
    met = met && ratio <= 2;
  }
  return met ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path folder = parent / ("mireudam-import-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const int result = run(folder, rounds);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}
