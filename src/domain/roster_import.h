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
#include <string>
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

const json::StructReader<RosterRow>& describe(std::type_identity<RosterRow>);
const json::StructReader<RosterImportInput>& describe(std::type_identity<RosterImportInput>);

// Runs the import. Fails with kClassNotFound (nothing written) or the sentence of the first save
// that fails.
Result<RosterImportResult> roster_import_worker(storage::RecordStore& store,
                                                const RosterImportInput& input);

// The answer: `created`, `updated`, `renamed`, `skipped`, `duplicateKeys` (always), `conflicts`
// (only when not empty), `students` (each in the student's compact form), in this order.
nlohmann::ordered_json roster_import_json(const RosterImportResult& result);

}  // namespace mireudam::domain
