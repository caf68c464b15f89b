// Reading an export archive back, timed and measured: the synthetic five-year folder with 200
// materials whose originals total 1 GiB, then 2 GiB, is exported and read back with the import
// reader. Targets: the reading takes at most 1.5 times a bare read-through of every entry's bytes
// in the same run, and its peak resident memory differs between the two sizes by less than
// 16 MiB (version files are staged on disk, never held). Each size runs in a child process of
// its own, so each peak is its own. Needs about 3 times the larger size free on the disk.
// Prints the times, the ratio and the peaks; exits 2 when a target is missed.
//
//   mireudam_import_archive_bench [folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "domain/archive_workers.h"
#include "five_year_folder.h"
#include "platform/zip_reader.h"
#include "storage/data_paths.h"
#include "storage/record_store_load.h"

namespace {

namespace fs = std::filesystem;
using namespace mireudam;

constexpr int kMaterials = 200;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every entry's uncompressed bytes pulled and dropped; false on a read error.
bool read_through(const fs::path& archive) {
  auto zip = platform::open_zip_file(archive);
  if (!zip) return false;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t i = 0; i < (*zip)->entry_count(); ++i) {
    auto entry = (*zip)->open_entry(i);
    if (!entry) return false;
    if (!entry->stream) continue;
    for (;;) {
      auto got = entry->stream->read(buffer.data(), buffer.size());
      if (!got) return false;
      if (*got == 0) break;
    }
  }
  return true;
}

// One size in this process: writes, exports, measures. Prints one line; the peak (KiB) is
// what the parent compares.
int measure(const fs::path& folder, std::uint64_t total_bytes) {
  const fs::path root = folder / "root";
  const storage::DataPaths paths = storage::build_data_paths(root, root, false, false);
  if (!storage::create_data_folders(paths)) return 1;
  bench::write_five_year_folder(paths.data_dir);
  bench::write_materials(paths.data_dir, kMaterials, total_bytes / kMaterials);
  const fs::path archive = folder / "export.zip";
  {
    auto store = storage::load_record_store(paths);
    if (!store) return 1;
    if (!domain::export_zip_worker(**store, {archive.string()})) return 1;
  }
  // The exported originals are no longer needed; only the archive is read.
  std::error_code ignored;
  fs::remove_all(paths.data_dir / "materials", ignored);

  auto start = std::chrono::steady_clock::now();
  if (!read_through(archive)) return 1;
  const double bare = seconds_since(start);
  const double reading = bench::time_import_reading(archive, root);
  if (reading < 0) return 1;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf("%.0f GiB of originals: bare read-through %.2f s, import reading %.2f s (%.2fx, "
              "target at most 1.5x), peak %ld KiB\n",
              static_cast<double>(total_bytes) / (1 << 30), bare, reading, reading / bare,
              after.ru_maxrss);
  std::fflush(stdout);
  return reading <= 1.5 * bare ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::vector<long> peaks;
  bool met = true;
  for (const std::uint64_t gib : {1, 2}) {
    const fs::path folder =
        parent / ("mireudam-import-archive-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) _exit(measure(folder, gib << 30));
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1) return 1;
    met = met && WEXITSTATUS(status) == 0;
    peaks.push_back(usage.ru_maxrss);
  }
  const long difference = peaks[1] - peaks[0];
  std::printf("peak difference between 2 GiB and 1 GiB: %ld KiB (target under 16384)\n",
              difference);
  return met && difference < 16 * 1024 ? 0 : 2;
}
