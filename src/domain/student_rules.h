// The student rules: the arguments of the student commands, the sentences a save refuses with,
// the student key ("2026-1-3-15"), the naming rule that keeps former names, and the keyword
// cleaning with its cap per record section. The student workers (student_workers.h) lock the
// store around them; the roster import calls set_student_name.
// Thread rule: pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/student_record.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::domain {

// What the page sends to create or change a student (argument `input` of student_save). It has
// no `key` (always built from the four numbers) and no `formerNames` (only the naming rule
// changes them). The optional ones read null as none; none of keywords, link or interview keeps
// what is stored.
struct StudentInput {
  std::optional<std::string> id;  // none: a new student; "" names no student
  std::optional<std::uint64_t> expected_rev;
  std::string name;
  std::uint32_t school_year = 0;
  std::uint32_t grade = 0;
  std::uint32_t ban = 0;
  std::uint32_t no = 0;
  std::optional<std::vector<storage::StudentKeyword>> keywords;
  std::optional<std::string> previous_student_id;      // given blank: the link is removed
  std::optional<storage::StudentInterview> interview;  // given with a blank session: removed
};

// Argument `query` of student_list.
struct StudentQuery {
  std::optional<std::string> class_id;
};

const json::StructReader<StudentInput>& describe(std::type_identity<StudentInput>);
const json::StructReader<StudentQuery>& describe(std::type_identity<StudentQuery>);

// The refusals of student_save, in the order it checks them (then kStudentNotFound).
extern const std::string_view kStudentNameMissing;  // "학생 이름을 입력해 주세요."
extern const std::string_view kKeywordCapExceeded;  // "…항목마다 3개까지 저장할 수 있습니다."
extern const std::string_view kStudentNumbersZero;  // "학년도·학년·반·번호는 1 이상이어야 합니다."
extern const std::string_view
    kSelfAsPreviousStudent;  // "자기 자신을 작년 학생으로 연결할 수 없습니다."
extern const std::string_view kPreviousStudentMissing;  // "연결할 작년 학생을 찾을 수 없습니다."
// "같은 학년도·학년·반·번호(2026-1-3-15)의 학생이 이미 있습니다."
std::string key_taken_sentence(std::string_view key);

// The most keywords one record section may hold for one student.
inline constexpr std::size_t kKeywordsPerSection = 3;

// "2026-1-3-15": the four numbers in decimal, joined by "-".
std::string student_key(std::uint32_t school_year, std::uint32_t grade, std::uint32_t ban,
                        std::uint32_t no);

// Replaces the name when it differs byte for byte: the old name goes to the end of the former
// names (unless blank or already there), then every former name equal to the new one is removed.
// Returns whether the name changed. Changes the given record only; the caller saves it.
bool set_student_name(storage::Student& student, std::string new_name);

// Keywords trimmed (a blank note id or section key becomes none), blank texts dropped, and an
// entry dropped when an earlier kept one has the same text and the same effective section (its
// section key, or "behavior"); the note id plays no part. Refuses the whole list with
// kKeywordCapExceeded when a section keeps more than kKeywordsPerSection.
Result<std::vector<storage::StudentKeyword>> clean_student_keywords(
    const std::vector<storage::StudentKeyword>& keywords);

}  // namespace mireudam::domain
