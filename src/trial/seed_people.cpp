/*
 * Holds the fixed tables behind the sample classes, writing levels, roles and careers. People are
 * referred to by numbers counted from 1, never by record id, because ids exist only after the
 * students are saved; seed.cpp turns the numbers into ids. The class and level tables are built on
 * first use and returned by reference, while roles and careers are plain arrays read through
 * checked lookups.
 */
#include "trial/seed_people.h"

namespace mireudam::trial {

// The order homeroom, subject, club is relied on by seed_trial_data(), which assigns the new ids
// by position. In each row the two values after the kind are grade and ban, and ban is empty for
// the subject class and the club. other(3) is in both of these, so one student record can belong
// to several classes.
const std::array<SeedClass, 3>& seed_classes() {
  auto homeroom = [](std::size_t number) { return SeedMember{true, number}; };
  auto other = [](std::size_t row) { return SeedMember{false, row}; };
  static const std::array<SeedClass, 3> classes{{
      {"2학년 2반",
       storage::ClassKind::kHomeroom,
       2,
       2,
       std::nullopt,
       {homeroom(1),  homeroom(2),  homeroom(3),  homeroom(4),  homeroom(5),
        homeroom(6),  homeroom(7),  homeroom(8),  homeroom(9),  homeroom(10),
        homeroom(11), homeroom(12), homeroom(13), homeroom(14), homeroom(15),
        homeroom(16), homeroom(17), homeroom(18), homeroom(19), homeroom(20)},
       {"학급 회의", "체육대회", "축제 반 부스", "현장 체험 학습", "분리수거 당번"}},
      {"미적분Ⅰ",
       storage::ClassKind::kSubject,
       2,
       std::nullopt,
       "미적분Ⅰ",
       {homeroom(1), homeroom(2), homeroom(3), homeroom(5), homeroom(7), homeroom(9), homeroom(11),
        homeroom(13), other(1), other(2), other(3), other(4), other(5), other(6), other(7)},
       {}},
      {"수학탐구부",
       storage::ClassKind::kClub,
       2,
       std::nullopt,
       std::nullopt,
       {homeroom(1), homeroom(9), homeroom(20), other(3), other(8), other(9), other(10), other(11)},
       {"탐구 주제 발표", "동아리 발표회"}},
  }};
  return classes;
}

// Each homeroom number appears in at most one level. Number 5 and numbers 9 to 20 are in none, so
// the seed sets no level for them.
const std::array<SeedLevel, 3>& seed_levels() {
  static const std::array<SeedLevel, 3> levels{{
      {storage::ClassLevel::kOutstanding, {1, 4}},
      {storage::ClassLevel::kStrength, {2, 3, 6}},
      {storage::ClassLevel::kGrowth, {7, 8}},
  }};
  return levels;
}

// Entry 0 belongs to homeroom number 1. The sample conversations repeat entries 1 and 9, 반장 and 체육
// 부장, as literals, so changes here must be carried over there.
const std::array<std::string_view, 20> kClassRoles{
    "반장",          "부반장",      "환경 미화",   "분리수거",    "칠판 정리",
    "출결 도우미",   "급식 도우미", "독서 도우미", "체육 부장",   "학습 부장",
    "생활 부장",     "학급 회계",   "학급 서기",   "우유 당번",   "화분 관리",
    "컴퓨터 도우미", "게시판 관리", "창문 관리",   "분실물 관리", "학급 문고"};

// Same order as the roles, so one number gives a student's role and career together.
const std::array<std::string_view, 20> kCareers{"데이터 분석가",
                                                "간호사",
                                                "건축가",
                                                "초등 교사",
                                                "소프트웨어 개발자",
                                                "생명공학 연구원",
                                                "기상 예보관",
                                                "회계사",
                                                "사회복지사",
                                                "산업 디자이너",
                                                "약사",
                                                "기계 공학자",
                                                "통계학자",
                                                "환경 공학자",
                                                "물리 치료사",
                                                "경찰관",
                                                "수의사",
                                                "항공 정비사",
                                                "출판 편집자",
                                                "게임 기획자"};

// The lower bound is tested first because row - 1 would wrap around for 0. Row 1 gives 반장, row 20
// gives 학급 문고, and 0 or 21 gives nothing, which ends the roster.
std::optional<std::string_view> class_role(std::size_t row) {
  if (row < 1 || row > kClassRoles.size()) return std::nullopt;
  return kClassRoles[row - 1];
}

// Same numbering and limits: row 9 gives 사회복지사.
std::optional<std::string_view> career(std::size_t row) {
  if (row < 1 || row > kCareers.size()) return std::nullopt;
  return kCareers[row - 1];
}

}  // namespace mireudam::trial
