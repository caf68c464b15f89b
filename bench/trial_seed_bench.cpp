// The trial start on a fresh trial folder, timed: prepare_trial_folder wipes the empty folders,
// writes the markers and seeds the fictional school year, every record through the atomic
// writer as in the program. Target: under 2 s on a 2-core machine (nothing is on screen while it
// runs). Prints the time and the number of store writes.
//
//   mireudam_trial_seed_bench [folder]
//
// The trial folder is made inside `folder` (default: the system's temporary folder) and
// removed at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "storage/data_paths.h"
#include "storage/record_store_load.h"
#include "support/fault_injecting_file_system.h"
#include "trial/trial_start.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path folder =
      parent / ("mireudam-trial-bench-" + std::to_string(std::random_device{}()));
  const fs::path root = folder / "local" / "Mireudam-Trial" / "app";
  const auto paths = mireudam::storage::build_data_paths(root, folder / "program", false, true);
  if (!mireudam::storage::create_data_folders(paths)) return 1;

  mireudam::platform::FaultInjectingFileSystem counting;  // no failures: it only counts
  mireudam::storage::StoreServices services;
  services.files = &counting;
  const auto start = Clock::now();
  auto prepared =
      mireudam::trial::prepare_trial_folder(paths, folder / "local" / "Mireudam", false, services);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().c_str());
    return 1;
  }
  const int writes =
      counting.calls(mireudam::platform::FaultInjectingFileSystem::Operation::kRename);
  std::printf("trial seed: %.3f s, %d store writes (target: under 2 s)\n", seconds, writes);
  return seconds < 2.0 ? 0 : 2;
}
