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

namespace {

using namespace mireudam;
using Clock = std::chrono::steady_clock;

std::vector<storage::Student> make_students() {
  const char* surnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
  const char* given[] = {"민수", "지훈", "서연", "하은", "도윤", "예준", "시우", "지율"};
  std::vector<storage::Student> students;
  for (int i = 0; i < 1000; ++i) {
    storage::Student s;
    s.meta.id = "01J" + std::to_string(1000000 + i) + "ABCDEFGHJKMNPQRS";
    s.meta.created_at = "2025-03-02T01:02:03.456Z";
    s.meta.updated_at = "2025-03-02T01:02:03.456Z";
    s.meta.rev = static_cast<std::uint64_t>(i % 7 + 1);
    s.meta.updated_by = "teacher";
    s.school_year = 2022 + static_cast<std::uint32_t>(i / 200);
    s.grade = static_cast<std::uint32_t>(i / 100 % 3 + 1);
    s.ban = static_cast<std::uint32_t>(i / 30 % 12 + 1);
    s.no = static_cast<std::uint32_t>(i % 30 + 1);
    s.key = std::to_string(s.school_year) + "-" + std::to_string(s.grade) + "-" +
            std::to_string(s.ban) + "-" + std::to_string(s.no);
    s.name = std::string(surnames[i % 10]) + given[i % 8];
    if (i % 5 == 0) s.former_names.push_back(std::string("한") + given[i % 8]);
    for (int k = 0; k < i % 4; ++k) {
      s.keywords.push_back({"성실하고 꼼꼼함",
                            k % 2 == 0 ? std::optional<std::string>("n1") : std::nullopt,
                            std::nullopt});
    }
    students.push_back(std::move(s));
  }
  return students;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
  const std::vector<storage::Student> students = make_students();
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
