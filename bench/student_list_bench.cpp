// The core side of student_list: a store loaded from a folder of 1,000 students (and one class
// of 30 of them), answered the way the command answers (the text written from the records under
// the read lock) beside the former way (copies of the students sorted, then one ordered object
// per student, then serialised). Checks that both give the same bytes, for every student and
// for the class, and prints the medians and their ratio (goal: every student under 1 ms); the
// command's way is timed call after call and again right after each call of the former way.
// Run from a Release build: mireudam_student_list_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command_registry.h"
#include "domain/student_workers.h"
#include "json/json_write.h"
#include "storage/data_paths.h"
#include "storage/record_store_load.h"
#include "storage/records/class_record.h"
#include "storage/records/student_record.h"
#include "thousand_students.h"

namespace {

using namespace mireudam;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The students' files and one class of the first 30 of them, in reverse order, so the class
// list has to sort.
void write_folder(const fs::path& data_dir, const std::vector<storage::Student>& students) {
  storage::Class group;
  group.meta = students.front().meta;
  group.meta.id = "01JCLASS0000000000000000000";
  group.name = "1반";
  group.school_year = 2022;
  group.grade = 1;
  for (const storage::Student& student : students) {
    write_file(data_dir / "students" / (student.meta.id + ".json"),
               json::to_file_text(storage::student_json(student)));
    if (group.member_ids.size() < 30) {
      group.member_ids.insert(group.member_ids.begin(), student.meta.id);
    }
  }
  write_file(data_dir / "classes" / (group.meta.id + ".json"),
             json::to_file_text(storage::class_json(group)));
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timing {
  double answer = 0;       // ms, the command's way, call after call
  double answer_cold = 0;  // ms, the command's way right after the former way
  double former = 0;       // ms, copies and objects
  std::size_t bytes = 0;
  bool same = false;
};

Timing time_list(const storage::RecordStore& store, const domain::StudentQuery& query, int rounds) {
  const auto objects = dispatch::json_list(storage::student_json);
  std::vector<double> answer_times;
  std::vector<double> former_times;
  std::string answer;
  std::string former;
  // One way after the other, so that neither runs in what the other left in the caches.
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    auto written = domain::student_list_text_worker(store, query);
    if (!written) std::abort();
    answer = std::move(written->text);
    answer_times.push_back(milliseconds_since(start));
  }
  // The command's way again, each right after the former way has filled the caches with its
  // objects: closer to a call that comes after other work.
  std::vector<double> after_times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto copied = domain::student_list_worker(store, query);
    if (!copied) std::abort();
    former = json::to_compact_text(objects(*copied));
    former_times.push_back(milliseconds_since(start));
    start = Clock::now();
    auto written = domain::student_list_text_worker(store, query);
    if (!written) std::abort();
    after_times.push_back(milliseconds_since(start));
  }
  return {median(answer_times), median(after_times), median(former_times), answer.size(),
          answer == former};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 301;
  const fs::path base =
      fs::temp_directory_path() /
      ("mireudam-student-list-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  if (fs::exists(base)) return 1;
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  write_folder(paths.data_dir, bench::thousand_students());
  auto loaded = storage::load_record_store(paths);
  if (!loaded) {
    std::fprintf(stderr, "the store did not load: %s\n", loaded.error().c_str());
    fs::remove_all(base);
    return 1;
  }
  const Timing all = time_list(**loaded, {}, rounds);
  const Timing group = time_list(**loaded, {"01JCLASS0000000000000000000"}, rounds);
  fs::remove_all(base);
  if (!all.same || !group.same) {
    std::fprintf(stderr, "the answer differs from the former way's\n");
    return 1;
  }
  std::printf(
      "student_list core time, every student (%zu bytes): %.3f ms (goal < 1 ms), %.3f ms right "
      "after the former way; former way %.3f ms, ratio %.2f\n",
      all.bytes, all.answer, all.answer_cold, all.former, all.answer / all.former);
  std::printf(
      "student_list core time, a class of 30 (%zu bytes): %.3f ms, %.3f ms right after the "
      "former way; former way %.3f ms\n",
      group.bytes, group.answer, group.answer_cold, group.former);
  return 0;
}
