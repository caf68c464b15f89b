// The text of the student list's answer for 1,000 students, two ways in one run: through one
// ordered JSON object per student, then serialised (the general writer), and written straight
// from the records (what student_list answers with). Prints both, their ratio, and checks that
// the two texts are the same bytes. Run from a Release build: mireudam_list_answer_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dispatch/command_registry.h"
#include "json/json_write.h"
#include "storage/records/student_record.h"
#include "thousand_students.h"

namespace {

using namespace mireudam;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
  const std::vector<storage::Student> students = bench::thousand_students();
  const auto objects = dispatch::json_list(storage::student_json);
  const auto straight = dispatch::text_list(storage::append_student_text);
  std::string object_text;
  std::string straight_text;
  std::vector<double> object_times;
  std::vector<double> straight_times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    object_text = json::to_compact_text(objects(students));
    object_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    straight_text = straight(students).text;
    straight_times.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (object_text != straight_text) {
    std::fprintf(stderr, "the two answers differ\n");
    return 1;
  }
  const double o = median(object_times);
  const double s = median(straight_times);
  std::printf(
      "student list answer, %zu students, %zu bytes: written straight %.3f ms, through objects "
      "%.3f ms, ratio %.2f\n",
      students.size(), straight_text.size(), s, o, s / o);
  return 0;
}
