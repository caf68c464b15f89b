// Record store timings, printed: a synthetic five-year data folder (1,000 students, 30,000 notes,
// 5,000 drafts of 8 versions each, classes, in the real file forms) is written to a temporary
// folder; then the store's load is timed against its floor, a bare read + simdjson parse of the
// same files on the same threads (target: at most 1.5x), and one note save against a bare write,
// flush and rename of the same bytes (target: at most 1.3x); the flush of the folder that the save
// adds after its rename is timed on its own beside them. A new process then loads the folder
// (timed: the load at start) and makes the day's start-up backup; its resident memory after the
// load and its peak are printed (target: a peak of at most 200 MB, the backup adding at most
// 20 MB).
//
//   mireudam_store_bench [folder] [threads]
//   mireudam_store_bench --start <data root> <threads> <floor>   (the new process of the start)
//   mireudam_store_bench --write <data root>   (writes the folder into a new data root and stops;
//                                               the page's cold start benchmark starts on it)
//
// The data folder is a new folder made inside `folder` (default: the system's temporary folder)
// and removed at the end; threads defaults to one per usable CPU. Exits with 3 when a load
// misses its target.
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_row.h"
#include "dispatch/command_registry.h"
#include "five_year_folder.h"
#include "domain/student_workers.h"
#include "json/json_write.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "platform/usable_cpus.h"
#include "storage/backup.h"
#include "storage/data_paths.h"
#include "storage/record_files.h"
#include "storage/record_store_load.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class Task>
void run_parallel(std::size_t count, unsigned threads, const Task& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

// The floor of the load: reads and parses every record file, as nothing but a fast JSON library
// would (one simdjson parser per thread, each file read into its padded buffer and parsed into
// the parser's own tape, which checks the whole text, its UTF-8 included).
std::size_t bare_read_and_parse(const fs::path& data_dir, unsigned threads) {
  std::vector<fs::path> files;
  for (const char* folder : {"classes", "students", "notes", "drafts", "chats", "materials"}) {
    auto listing = platform::list_directory(data_dir / folder);
    if (!listing) continue;
    for (const auto& entry : *listing) files.push_back(entry.path);
  }
  std::atomic<std::size_t> objects{0};
  run_parallel(files.size(), threads, [&](std::size_t i) {
    thread_local simdjson::dom::parser parser;
    auto bytes = simdjson::padded_string::load(files[i].string());
    if (bytes.error()) std::abort();
    simdjson::dom::element value;
    if (parser.parse(bytes.value_unsafe()).get(value)) std::abort();
    objects += value.is_object() ? 1 : 0;
  });
  return objects;
}

bool load_missed = false;  // a load above 1.5x its floor

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double best_of(int rounds, const F& f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The same for an `f` whose result is handed to `after` once the clock has stopped.
template <class F, class After>
double best_of(int rounds, const F& f, const After& after) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    auto result = f();
    best = std::min(best, seconds_since(start));
    after(std::move(result));
  }
  return best;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times the load beside its floor on `threads` threads; gives the floor.
double time_load(const storage::DataPaths& paths, unsigned threads) {
  StoreServices services;
  services.reader_threads = threads;
  const double bare = best_of(3, [&] { bare_read_and_parse(paths.data_dir, threads); });
  // The store is put away after the clock stops: its teardown is no part of the load, and it is
  // timed apart.
  double teardown = 1e9;
  const double load = best_of(
      3,
      [&] {
        auto store = load_record_store(paths, services);
        if (!store) std::abort();
        return store;
      },
      [&](auto store) {
        const auto start = Clock::now();
        store = {};
        teardown = std::min(teardown, seconds_since(start));
      });
  std::printf(
      "load on %u thread(s): %.3f s, floor read + simdjson %.3f s, ratio %.2f (target <= 1.5); "
      "the store's teardown after it %.3f s\n",
      threads, load, bare, load / bare, teardown);
  bench::print_row({"load on " + std::to_string(threads) + " thread(s), best of 3",
                    bench::fixed(load, 3) + " s", "read + simdjson " + bench::fixed(bare, 3) + " s",
                    bench::fixed(load / bare) + "x", "<= 1.5x", 3, "-", load / bare <= 1.5});
  if (load / bare > 1.5) load_missed = true;
  return bare;
}

void time_save(const storage::DataPaths& paths) {
  auto loaded = load_record_store(paths);
  if (!loaded) std::abort();
  RecordStore& store = **loaded;
  const Note note = *store.notes_by_ids(std::vector<std::string>{bench::record_id('N', 42)}).begin();
  const std::string bytes = json::to_file_text(note_json(note));
  const fs::path bare_path = paths.data_dir / "bare-note.json";
  constexpr int kRounds = 200;
  std::vector<double> saves;
  std::vector<double> bare;
  std::vector<double> folder_flushes;
  for (int r = 0; r < kRounds; ++r) {
    auto start = Clock::now();
    {
      auto locked = store.write();
      if (!save_note(locked.state(), note, std::nullopt)) std::abort();
    }
    saves.push_back(seconds_since(start));

    start = Clock::now();
    fs::path temporary = bare_path;
    temporary += ".tmp";
    auto file = platform::local_file_system().create_for_writing(temporary);
    if (!file || !(*file)->write_all(bytes) || !(*file)->sync() || !(*file)->close()) std::abort();
    if (!platform::local_file_system().rename_replace(temporary, bare_path)) std::abort();
    bare.push_back(seconds_since(start));

    start = Clock::now();
    if (!platform::local_file_system().sync_folder(paths.data_dir)) std::abort();
    folder_flushes.push_back(seconds_since(start));
  }
  const double save = median(saves);
  const double write = median(bare);
  std::printf(
      "note save: %.3f ms, bare write + flush + rename %.3f ms, ratio %.2f (target <= 1.3)\n",
      save * 1e3, write * 1e3, save / write);
  std::printf("folder flush after the rename (inside the note save): %.3f ms\n",
              median(folder_flushes) * 1e3);
  const double floor = write + median(folder_flushes);
  bench::print_row({"note save", bench::fixed(save * 1e3, 3) + " ms",
                    "write + fsync + rename + folder fsync " + bench::fixed(floor * 1e3, 3) + " ms",
                    bench::fixed(save / floor) + "x", "<= 1.3x", static_cast<int>(saves.size()),
                    "-", save / floor <= 1.3});
}

// The core side of student_list over every student: the worker, then the answer's text. Beside
// it, the part that is the worker's own (the list under the read lock).
void time_student_list(const storage::DataPaths& paths) {
  auto loaded = load_record_store(paths);
  if (!loaded) std::abort();
  const RecordStore& store = **loaded;
  const auto writer = dispatch::text_list(append_student_text);
  std::size_t bytes = 0;
  std::size_t count = 0;
  std::vector<double> whole;
  std::vector<double> worker;
  for (int r = 0; r < 101; ++r) {
    auto start = Clock::now();
    auto students = domain::student_list_worker(store, std::nullopt);
    if (!students) std::abort();
    worker.push_back(seconds_since(start));
    bytes = writer(*students).text.size();
    whole.push_back(seconds_since(start));
    count = students->size();
  }
  std::printf("student_list of %zu: %.3f ms core time (%zu bytes), of which the worker %.3f ms\n",
              count, median(whole) * 1e3, bytes, median(worker) * 1e3);
}

// A figure of /proc/self/status in MB ("VmRSS": resident now, "VmHWM": the peak so far).
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::atof(line.c_str() + key.size() + 1) * 1024 / 1e6;  // given in kB
    }
  }
  return 0;
}

// Starts a new peak from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the bench runs as a new process of its own (`--start <root> <threads>`), as at the first
// start of a day: the load, then the start-up backup into the root's backups folder.
int start_with_backup(const fs::path& root, unsigned threads, double bare) {
  const storage::DataPaths paths = storage::build_data_paths(root, root, false, false);
  StoreServices services;
  services.reader_threads = threads;
  const auto start = Clock::now();
  auto store = load_record_store(paths, services);
  if (!store) return 1;
  const double load = seconds_since(start);
  const double loaded = status_mb("VmRSS");
  const double load_peak = status_mb("VmHWM");
  reset_peak();
  const auto backup_start = Clock::now();
  if (!startup_backup(**store)) return 1;
  const double backup = seconds_since(backup_start);
  const double backup_peak = status_mb("VmHWM");
  std::printf(
      "load in a new process on %u thread(s): %.3f s, floor read + simdjson %.3f s, ratio %.2f "
      "(target <= 1.5); resident %.1f MB after it, peak %.1f MB\n"
      "start-up backup: %.2f s, peak resident %.1f MB (target <= 200), %.1f MB over the loaded "
      "store (target <= 20), resident %.1f MB after it\n",
      threads, load, bare, load / bare, loaded, load_peak, backup, std::max(load_peak, backup_peak),
      backup_peak - loaded, status_mb("VmRSS"));
  bench::print_row({"load in a new process on " + std::to_string(threads) + " thread(s)",
                    bench::fixed(load, 3) + " s", "read + simdjson " + bench::fixed(bare, 3) + " s",
                    bench::fixed(load / bare) + "x", "<= 1.5x", 1, "-", load / bare <= 1.5});
  bench::print_row({"memory after the load", bench::fixed(loaded, 1) + " MB", "-",
                    bench::fixed(loaded, 1) + " MB", "-", 1, "-", true, false});
  const double peak = std::max(load_peak, backup_peak);
  bench::print_row({"a day's first start: load + start-up backup, peak resident",
                    bench::fixed(peak, 1) + " MB", "-", bench::fixed(peak, 1) + " MB",
                    "<= 200 MB", 1, "-", peak <= 200});
  bench::print_row({"start-up backup over the loaded store", bench::fixed(backup_peak - loaded, 1) +
                        " MB", "-", bench::fixed(backup_peak - loaded, 1) + " MB", "<= 20 MB", 1,
                    "-", backup_peak - loaded <= 20});
  return load / bare > 1.5 ? 3 : 0;
}

void time_start_with_backup(const fs::path& root, unsigned threads, double bare) {
  std::fflush(stdout);
  const std::string root_text = root.string();
  const std::string threads_text = std::to_string(threads);
  const std::string bare_text = std::to_string(bare);
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::execl("/proc/self/exe", "mireudam_store_bench", "--start", root_text.c_str(),
            threads_text.c_str(), bare_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) std::abort();
  if (WEXITSTATUS(status) == 3) {
    load_missed = true;
  } else if (WEXITSTATUS(status) != 0) {
    std::abort();
  }
}

int run(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--start") {
    return start_with_backup(argv[2], static_cast<unsigned>(std::max(1, std::atoi(argv[3]))),
                             std::atof(argv[4]));
  }
  if (argc == 3 && std::string_view(argv[1]) == "--write") {
    const storage::DataPaths paths = storage::build_data_paths(argv[2], argv[2], false, false);
    if (fs::exists(paths.data_dir) || !storage::create_data_folders(paths)) return 1;
    bench::write_five_year_folder(paths.data_dir);
    return 0;
  }
  // Always a new folder of our own inside the one given, so nothing else is ever removed.
  const fs::path parent =
      argc > 1 && argv[1][0] != '\0' ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path base =
      parent / ("mireudam-store-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const unsigned cores = platform::usable_cpu_count();
  const unsigned threads =
      argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : cores;
  if (fs::exists(base)) return 1;
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  fs::create_directories(paths.data_dir);
  auto start = Clock::now();
  bench::write_five_year_folder(paths.data_dir);
  std::printf("wrote the data folder in %.1f s\n", seconds_since(start));
  if (!load_record_store(paths)) return 1;  // meta.json and settings.json, and a warm cache
  const double one_thread_floor = time_load(paths, 1);
  const double parallel_floor = threads > 1 ? time_load(paths, threads) : one_thread_floor;
  if (threads > 2) time_load(paths, 2);
  time_start_with_backup(base, threads, parallel_floor);
  time_save(paths);
  time_student_list(paths);
  fs::remove_all(base);
  return load_missed ? 3 : 0;
}

}  // namespace
}  // namespace mireudam::storage

int main(int argc, char** argv) { return mireudam::storage::run(argc, argv); }
