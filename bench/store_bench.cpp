// Record store timings, printed: a synthetic five-year data folder (1,000 students, 30,000 notes,
// 5,000 drafts of 8 versions each, classes, in the real file forms) is written to a temporary
// folder; then the store's load is timed against a bare read-and-parse of the same files at the
// same thread count (target: at most 2x), and one note save against a bare write, flush and
// rename of the same bytes (target: at most 1.3x); the flush of the folder that the save adds
// after its rename is timed on its own beside them.
//
//   mireudam_store_bench [folder] [threads]
//
// The data folder is a new folder made inside `folder` (default: the system's temporary folder)
// and removed at the end; threads defaults to one per core.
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
#include <thread>
#include <vector>

#include "dispatch/command_registry.h"
#include "domain/student_workers.h"
#include "json/json_write.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "storage/data_paths.h"
#include "storage/record_files.h"
#include "storage/record_store_load.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kYears = 5;
constexpr int kStudents = 1000;
constexpr int kNotes = 30000;
constexpr int kDrafts = 5000;
constexpr int kVersions = 8;

std::string id_of(char kind, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "01J%c%022d", kind, n);
  return text;
}

RecordMeta meta_of(std::string id) {
  return RecordMeta{std::move(id),
                    "2025-03-02T01:02:03.456Z",
                    "2025-03-02T01:02:03.456Z",
                    3,
                    "01JBENCHDEVICE000000000000",
                    std::nullopt};
}

// Korean-looking text of about `chars` characters.
std::string prose(std::mt19937& random, std::size_t chars) {
  static const char* kWords[] = {"학생은",   "수업",     "시간에",      "적극적으로", "참여하며",
                                 "친구들과", "협력하여", "과제를",      "해결함.",    "탐구",
                                 "보고서를", "작성하고", "발표하였다.", "꾸준히",     "노력하는",
                                 "모습을",   "보임."};
  std::string out;
  std::size_t count = 0;
  while (count < chars) {
    const char* word = kWords[random() % std::size(kWords)];
    out += word;
    out += ' ';
    count += std::string_view(word).size() / 3 + 1;
  }
  return out;
}

void write_text(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_folder(const fs::path& data_dir) {
  std::mt19937 random(7);
  for (const char* folder : {"classes", "students", "notes", "drafts", "chats", "materials"}) {
    fs::create_directories(data_dir / folder);
  }
  std::vector<std::string> students;
  for (int i = 0; i < kStudents; ++i) {
    Student student;
    student.meta = meta_of(id_of('S', i));
    const int year = 2022 + i % kYears;
    student.school_year = static_cast<std::uint32_t>(year);
    student.grade = 1 + static_cast<std::uint32_t>(i % 3);
    student.ban = 1 + static_cast<std::uint32_t>(i / 30 % 10);
    student.no = 1 + static_cast<std::uint32_t>(i % 30);
    student.key = std::to_string(year) + "-" + std::to_string(student.grade) + "-" +
                  std::to_string(student.ban) + "-" + std::to_string(student.no) + "-" +
                  std::to_string(i);
    student.name = "학생" + std::to_string(i);
    student.keywords = {{"성실", std::nullopt, "behavior"}, {"탐구", std::nullopt, "career"}};
    students.push_back(student.meta.id);
    write_text(data_dir / "students" / (student.meta.id + ".json"),
               json::to_file_text(student_json(student)));
  }
  for (int c = 0; c < kStudents / 30; ++c) {
    Class klass;
    klass.meta = meta_of(id_of('C', c));
    klass.name = std::to_string(c) + "반";
    klass.school_year = 2022 + static_cast<std::uint32_t>(c % kYears);
    klass.grade = 1;
    klass.ban = static_cast<std::uint32_t>(c);
    for (int k = 0; k < 30; ++k) klass.member_ids.push_back(students[c * 30 + k]);
    write_text(data_dir / "classes" / (klass.meta.id + ".json"),
               json::to_file_text(class_json(klass)));
  }
  for (int i = 0; i < kNotes; ++i) {
    Note note;
    note.meta = meta_of(id_of('N', i));
    note.student_id = students[static_cast<std::size_t>(i % kStudents)];
    note.date = "2025-04-01";
    note.domain = "행동";
    note.activity = "모둠 활동";
    note.evidence = prose(random, 120);
    note.tags = {"협력"};
    note.fields.section_keys = std::vector<std::string>{"behavior"};
    note.fields.polarity = NotePolarity::kPositive;
    write_text(data_dir / "notes" / (note.meta.id + ".json"), json::to_file_text(note_json(note)));
  }
  for (int i = 0; i < kDrafts; ++i) {
    Draft draft;
    draft.meta = meta_of(id_of('D', i));
    draft.student_id = students[static_cast<std::size_t>(i % kStudents)];
    draft.section_key = i % 5 == 0 ? "behavior" : "subject_detail";
    if (i % 5 != 0) draft.class_id = id_of('C', i % (kStudents / 30));
    for (int v = 0; v < kVersions; ++v) {
      storage::DraftVersion version;
      version.id = "v" + std::to_string(v);
      version.at = "2025-05-01T00:00:00.000Z";
      version.text = prose(random, 300);
      version.source =
          v % 2 == 0 ? storage::DraftVersionSource::kAi : storage::DraftVersionSource::kManual;
      version.sentences =
          std::vector<storage::DraftSentence>{{prose(random, 40), {"E1", "E2"}, {}}};
      version.target = 1500;
      draft.versions.push_back(std::move(version));
    }
    draft.current = prose(random, 300);
    draft.status = storage::DraftStatus::kWriting;
    write_text(data_dir / "drafts" / (draft.meta.id + ".json"),
               json::to_file_text(draft_json(draft)));
  }
}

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

// Reads and parses every record file, as nothing but a JSON library would.
std::size_t bare_read_and_parse(const fs::path& data_dir, unsigned threads) {
  std::vector<fs::path> files;
  for (const char* folder : {"classes", "students", "notes", "drafts", "chats", "materials"}) {
    auto listing = platform::list_directory(data_dir / folder);
    if (!listing) continue;
    for (const auto& entry : *listing) files.push_back(entry.path);
  }
  std::atomic<std::size_t> objects{0};
  run_parallel(files.size(), threads, [&](std::size_t i) {
    auto bytes = platform::read_file(files[i]);
    if (!bytes) std::abort();
    auto value = nlohmann::ordered_json::parse(*bytes);
    objects += value.is_object() ? 1 : 0;
  });
  return objects;
}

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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void time_load(const storage::DataPaths& paths, unsigned threads) {
  StoreServices services;
  services.reader_threads = threads;
  const double bare = best_of(3, [&] { bare_read_and_parse(paths.data_dir, threads); });
  const double load = best_of(3, [&] {
    auto store = load_record_store(paths, services);
    if (!store) std::abort();
  });
  std::printf(
      "load on %u thread(s): %.3f s, bare read-and-parse %.3f s, ratio %.2f (target <= 2)\n",
      threads, load, bare, load / bare);
}

void time_save(const storage::DataPaths& paths) {
  auto loaded = load_record_store(paths);
  if (!loaded) std::abort();
  RecordStore& store = **loaded;
  const Note note = *store.notes_by_ids(std::vector<std::string>{id_of('N', 42)}).begin();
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

int run(int argc, char** argv) {
  // Always a new folder of our own inside the one given, so nothing else is ever removed.
  const fs::path parent =
      argc > 1 && argv[1][0] != '\0' ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path base =
      parent / ("mireudam-store-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads =
      argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : cores;
  if (fs::exists(base)) return 1;
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  fs::create_directories(paths.data_dir);
  auto start = Clock::now();
  write_folder(paths.data_dir);
  std::printf("wrote the data folder in %.1f s\n", seconds_since(start));
  if (!load_record_store(paths)) return 1;  // meta.json and settings.json, and a warm cache
  time_load(paths, 1);
  if (threads > 1) time_load(paths, threads);
  time_save(paths);
  time_student_list(paths);
  fs::remove_all(base);
  return 0;
}

}  // namespace
}  // namespace mireudam::storage

int main(int argc, char** argv) { return mireudam::storage::run(argc, argv); }
