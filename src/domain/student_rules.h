// The student rules: listing, saving and soft-deleting students under their unique live student
// key ("2026-1-3-15"), the naming rule that keeps former names, and the keyword cleaning with its
// cap per record section. The workers are what the student commands run; the trial seed calls
// student_save_worker, the roster import set_student_name.
//
// Each worker takes the store and locks it itself: the list holds the read lock while it copies
// and sorts; the save and the delete hold the write lock once, from the first lookup until the
// file is written and memory updated, so two saves can never leave two live students with one
// key. A failed change writes nothing. Nothing here touches a class or a note, emits an event or
// writes a log line.
// Thread rule: the workers are thread-safe (through the store's lock); the rules are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/student_record.h"
#include "storage/record_store.h"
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

// The live students of every school year (no class), or the live members of the live class in
// member order (each once; unknown and deleted ids passed over), sorted stably by school year,
// grade, class number and number. Fails with kClassNotFound.
// No query, or one without a class id, lists every school year.
Result<std::vector<storage::Student>> student_list_worker(const storage::RecordStore& store,
                                                          const std::optional<StudentQuery>& query);

// A copy of the live student with exactly this id. Fails with kStudentNotFound.
Result<storage::Student> student_get_worker(const storage::RecordStore& store, std::string_view id);

// Creates (no id) or changes (the id of a live student) a student. Checks in this order, the
// first failure answering: kStudentNameMissing, kKeywordCapExceeded, kStudentNumbersZero (these
// three before the lock), kStudentNotFound, key_taken_sentence (another live student has the
// key), kSelfAsPreviousStudent, kPreviousStudentMissing, the revision sentence, the store's write
// failure.
Result<storage::Student> student_save_worker(storage::RecordStore& store, StudentInput input);

// Marks the live student deleted, which frees its key; its classes keep listing it. Fails with
// kRecordNotFound or the store's write failure. No revision check.
Result<void> student_delete_worker(storage::RecordStore& store, std::string_view student_id);

}  // namespace mireudam::domain
