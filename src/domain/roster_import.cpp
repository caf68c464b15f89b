#include "domain/roster_import.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/student_rules.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "text/utf8.h"

namespace mireudam::domain {

const json::StructReader<RosterRow>& describe(std::type_identity<RosterRow>) {
  static const auto reader = json::StructReader<RosterRow>("RosterRow")
                                 .required("grade", &RosterRow::grade)
                                 .required("ban", &RosterRow::ban)
                                 .required("no", &RosterRow::no)
                                 .required("name", &RosterRow::name);
  return reader;
}

const json::StructReader<RosterImportInput>& describe(std::type_identity<RosterImportInput>) {
  static const auto reader = json::StructReader<RosterImportInput>("RosterImportInput")
                                 .required("classId", &RosterImportInput::class_id)
                                 .required("schoolYear", &RosterImportInput::school_year)
                                 .required("rows", &RosterImportInput::rows);
  return reader;
}

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

storage::Student new_student(std::string key, std::string name, std::uint32_t school_year,
                             const RosterRow& row) {
  storage::Student student;  // empty id and metadata: the save fills them
  student.key = std::move(key);
  student.name = std::move(name);
  student.school_year = school_year;
  student.grade = row.grade;
  student.ban = row.ban;
  student.no = row.no;
  return student;
}

// One usable, first-seen row: create, keep, rename or report the student of `key`. Fails with
// the save's sentence.
Result<void> import_row(storage::RecordStoreState& state, bool homeroom, std::uint32_t school_year,
                        const RosterRow& row, std::string key, std::string name,
                        RosterImportResult& result) {
  const storage::Student* stored = nullptr;
  if (auto id = storage::student_id_by_key(state.indexes, key)) {
    stored = find_live(state.students, *id);
  }
  if (stored == nullptr) {
    ++result.created;
    auto saved = storage::save_student(state, new_student(key, std::move(name), school_year, row),
                                       std::nullopt);
    if (!saved) return fail(std::move(saved).error());
    result.students.push_back(std::move(*saved));
    return {};
  }
  if (stored->name == name) {
    ++result.skipped;
    result.students.push_back(*stored);
    return {};
  }
  if (!homeroom) {
    ++result.skipped;
    result.conflicts.push_back(std::move(key));
    return {};
  }
  storage::Student renamed = *stored;
  set_student_name(renamed, std::move(name));
  ++result.updated;
  ++result.renamed;
  auto saved = storage::save_student(state, std::move(renamed), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  result.students.push_back(std::move(*saved));
  return {};
}

}  // namespace

Result<RosterImportResult> roster_import_worker(storage::RecordStore& store,
                                                const RosterImportInput& input) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Class* stored_class = find_live(state.classes, input.class_id);
  if (stored_class == nullptr) return fail(std::string(kClassNotFound));
  storage::Class group = *stored_class;
  const bool homeroom = group.kind == storage::ClassKind::kHomeroom;

  RosterImportResult result;
  std::unordered_set<std::string> seen;
  for (const RosterRow& row : input.rows) {
    std::string name(text::trim_white_space(row.name));
    if (name.empty() || row.grade == 0 || row.ban == 0 || row.no == 0) {
      ++result.skipped;
      continue;
    }
    std::string key = student_key(input.school_year, row.grade, row.ban, row.no);
    if (!seen.insert(key).second) {
      if (!contains(result.duplicate_keys, key)) result.duplicate_keys.push_back(std::move(key));
      continue;
    }
    auto done = import_row(state, homeroom, input.school_year, row, std::move(key), std::move(name),
                           result);
    if (!done) return fail(std::move(done).error());
  }

  bool appended = false;
  for (const storage::Student& student : result.students) {
    if (contains(group.member_ids, student.meta.id)) continue;
    group.member_ids.push_back(student.meta.id);
    appended = true;
  }
  if (appended) {
    auto saved = storage::save_class(state, std::move(group), std::nullopt);
    if (!saved) return fail(std::move(saved).error());
  }
  return result;
}

nlohmann::ordered_json roster_import_json(const RosterImportResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["created"] = result.created;
  out["updated"] = result.updated;
  out["renamed"] = result.renamed;
  out["skipped"] = result.skipped;
  out["duplicateKeys"] = result.duplicate_keys;
  if (!result.conflicts.empty()) out["conflicts"] = result.conflicts;
  nlohmann::ordered_json students = nlohmann::ordered_json::array();
  for (const storage::Student& student : result.students) {
    students.push_back(storage::student_json(student));
  }
  out["students"] = std::move(students);
  return out;
}

}  // namespace mireudam::domain
