// The people and classes of the trial's fictional school year: the twenty homeroom students of
// "2학년 2반" (numbers 1 to 20, names in code-point order), eleven students of other classes,
// the three classes with their members, the writing levels, and every homeroom student's class
// duty and career wish. All names are made up for this program. Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "storage/records/class_record.h"

namespace mireudam::trial {

inline constexpr std::string_view kTrialTeacherName = "체험 선생님";
inline constexpr std::string_view kTrialSchoolName = "가상고등학교";
inline constexpr std::uint32_t kTrialSchoolYear = 2026;
inline constexpr std::uint32_t kTrialSemester = 2;

// Student number n is entry n - 1.
inline constexpr std::array<std::string_view, 20> kHomeroomNames{
    "강시율", "김나윤", "김태린", "남궁은호", "문하람", "박도담", "박태희",
    "서준휘", "송주아", "신유찬", "오세아",   "윤가빈", "이라희", "이서후",
    "이현율", "장민결", "정다인", "조은결",   "최윤슬", "한지오"};

struct OtherStudent {
  std::uint32_t grade;
  std::uint32_t ban;
  std::uint32_t no;
  std::string_view name;
};

// Row 5 shares its name with homeroom student 2.
inline constexpr std::array<OtherStudent, 11> kOtherStudents{{
    {2, 1, 3, "구하린"},
    {2, 1, 7, "권도연"},
    {2, 3, 5, "노은솔"},
    {2, 3, 12, "배서율"},
    {2, 5, 8, "김나윤"},
    {2, 5, 15, "성태윤"},
    {2, 6, 4, "양서하"},
    {1, 3, 9, "염재하"},
    {1, 4, 2, "우채린"},
    {3, 1, 6, "전규민"},
    {3, 4, 11, "홍세린"},
}};

// A member of a seeded class: a homeroom student by number or an other student by row (1-based).
struct SeedMember {
  bool homeroom;
  std::size_t number;
};

struct SeedClass {
  std::string_view name;
  storage::ClassKind kind;
  std::uint32_t grade;
  std::optional<std::uint32_t> ban;
  std::optional<std::string_view> subject;
  std::vector<SeedMember> members;
  std::vector<std::string_view> activity_names;
};

// "2학년 2반", "미적분Ⅰ", "수학탐구부", in saving order.
const std::array<SeedClass, 3>& seed_classes();

struct SeedLevel {
  storage::ClassLevel level;
  std::vector<std::size_t> homeroom_numbers;
};

// The writing levels on the homeroom, in setting order.
const std::array<SeedLevel, 3>& seed_levels();

// Rows 1 to 20 of the "1인 1역" duties and the "희망 진로" careers.
extern const std::array<std::string_view, 20> kClassRoles;
extern const std::array<std::string_view, 20> kCareers;
// Row n (1 to 20) of each table; none for any other row.
std::optional<std::string_view> class_role(std::size_t row);
std::optional<std::string_view> career(std::size_t row);

}  // namespace mireudam::trial
