// The 1,000 students of the list benchmarks: five school years, 30 to a class, Korean names,
// every fifth with a former name and up to three keywords (some with a note id), ids in
// ascending order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/records/student_record.h"

namespace mireudam::bench {

inline std::vector<storage::Student> thousand_students() {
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

}  // namespace mireudam::bench
