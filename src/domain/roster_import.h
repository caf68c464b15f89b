// The roster import: the rows of a pasted class roster (grade, class number, student number,
// name) brought into the store in one step under its write lock. Students missing under their key
// are created, a changed name renames the student in a homeroom class and is a conflict in a
// subject or club class, repetitions and unusable rows are reported, and every student the import
// created, renamed or found joins the class's members.
//
// Rows are never an error: blank names and zero numbers are counted as skipped. The import saves
// without revision checks; a failed save ends it at once with that save's sentence, the students
// saved before it staying saved and the class not written.
// Thread rule: thread-safe (through the store's lock).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/student_record.h"
#include "storage/record_store.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::domain {

struct RosterRow {
  std::uint32_t grade = 0;
  std::uint32_t ban = 0;
  std::uint32_t no = 0;
  std::string name;
};

// Argument `input` of roster_import_rows; every key required.
struct RosterImportInput {
  std::string class_id;
  std::uint32_t school_year = 0;  // into every key and every new student; 0 is taken as it is
  std::vector<RosterRow> rows;    // processed in this order
};

struct RosterImportResult {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;  // always equals renamed: a rename is the only change made
  std::uint32_t renamed = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> duplicate_keys;  // once each, in order of first repetition
  std::vector<std::string> conflicts;       // in row order
  std::vector<storage::Student> students;   // created, renamed or found, in row order
};

// The grade and class number a class name gives (both absent when it names neither).
struct ClassPlace {
  std::optional<std::uint32_t> grade;
  std::optional<std::uint32_t> ban;

  bool operator==(const ClassPlace&) const = default;
};

// Reads a class name as teachers write it: "2026학년도 1학년 3반", "1-3", "고1 3반", "3반",
// "2026 1-3". Four digits alone or before "학년도" are the school year, never a grade: another
// year than `school_year` (when that is not 0) fails with "{year}학년도의 반은 가져올 수 없습니다.
// 지금 학년도는 {school_year}학년도입니다.". A grade outside 1–3 fails with
// "학년은 1~3 사이여야 합니다: {grade}학년". Pure.
Result<ClassPlace> read_class_place(std::string_view name, std::uint32_t school_year);

// "학년은 1~3 사이여야 합니다: {grade}학년"
std::string grade_out_of_range(std::uint32_t grade);

const json::StructReader<RosterRow>& describe(std::type_identity<RosterRow>);
const json::StructReader<RosterImportInput>& describe(std::type_identity<RosterImportInput>);

// Runs the import. Fails with kClassNotFound, read_class_place's sentence for the class's name
// (checked against the settings' school year), grade_out_of_range for the first row whose grade
// is above 3 (all three: nothing written), or the sentence of the first save that fails.
Result<RosterImportResult> roster_import_worker(storage::RecordStore& store,
                                                const RosterImportInput& input);

// The answer: `created`, `updated`, `renamed`, `skipped`, `duplicateKeys` (always), `conflicts`
// (only when not empty), `students` (each in the student's compact form), in this order.
nlohmann::ordered_json roster_import_json(const RosterImportResult& result);

}  // namespace mireudam::domain
