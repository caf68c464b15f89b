/*
 * Turns the rows of a pasted roster into student records and members of one class, all inside one
 * hold of the store's write lock. roster_import_worker checks the class name and the rows' grades
 * first, so a refusal there comes before the first save, then hands the usable, first-seen rows to
 * import_row. That helper adds to a shared RosterImportResult, whose `students` list also decides
 * who joins the class. The class is saved last because new students get their ids from their own
 * saves. The parsing in numbers_in and read_class_place works on text alone and touches no store.
 */
#include "domain/roster_import.h"

#include <fmt/format.h>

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

// The argument carries no data: its type picks the overload and lets argument-dependent lookup
// find it in this namespace. The static reader is built once, on the first call, and that set-up
// is thread-safe.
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

constexpr std::uint32_t kHighestGrade = 3;  // the school levels: 고1, 고2, 고3

// A run of digits in a class name and the text either side of it.
struct NumberInName {
  std::uint32_t value = 0;
  // Counts digits as written, leading zeros included: "03" has value 3 but 2 digits. The
  // four-digit year test reads this, not the value.
  std::size_t digits = 0;
  // Reaches back to the start of the name, as `after` runs on to its end. Both are views, valid
  // only while the name's buffer lives.
  std::string_view before;
  std::string_view after;
};

// Scans bytes, which is sound for Korean text because the bytes of a multi-byte UTF-8 character
// never fall between '0' and '9'.
std::vector<NumberInName> numbers_in(std::string_view name) {
  std::vector<NumberInName> numbers;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] < '0' || name[i] > '9') {
      ++i;
      continue;
    }
    NumberInName number;
    number.before = name.substr(0, i);
    const std::size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
      // Further digits are dropped once the value has six, so a long run cannot overflow:
      // "1234567" gives 123456.
      if (number.value < 100000)
        number.value = number.value * 10 + static_cast<std::uint32_t>(name[i] - '0');
      ++i;
    }
    number.digits = i - start;
    number.after = name.substr(i);
    numbers.push_back(number);
  }
  return numbers;
}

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
  // An id from the index that find_live does not resolve counts as missing, so the row then
  // creates a new student under the same key.
  if (auto id = storage::student_id_by_key(state.indexes, key)) {
    stored = find_live(state.students, *id);
  }
  if (stored == nullptr) {
    ++result.created;
    auto saved = storage::save_student(state, new_student(key, std::move(name), school_year, row),
                                       std::nullopt);
    if (!saved) return fail(std::move(saved).error());
    // Keeps the saved record, not the one built from the row: the member step needs the id that
    // the save filled in.
    result.students.push_back(std::move(*saved));
    return {};
  }
  if (stored->name == name) {
    ++result.skipped;
    result.students.push_back(*stored);
    return {};
  }
  // Outside a homeroom the stored name stands. Only the key is reported, and as the student is not
  // added to `students`, this import does not make them a member.
  if (!homeroom) {
    ++result.skipped;
    result.conflicts.push_back(std::move(key));
    return {};
  }
  // The rename is made on a copy, so the stored record is untouched until save_student runs.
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

std::string grade_out_of_range(std::uint32_t grade) {
  return fmt::format("학년은 1~{} 사이여야 합니다: {}학년", kHighestGrade, grade);
}

// The order of the tests matters. "학년도" is tried before "학년", which it begins with; otherwise 2026
// in "2026학년도" would become the grade. In "2026 1-3", 2026 is the year by its four digits, 1 is
// the grade because "-" follows, and 3 is then taken as the class number whatever stands after it.
// Numbers that fit no case are ignored, and a later match replaces an earlier one.
Result<ClassPlace> read_class_place(std::string_view name, std::uint32_t school_year) {
  ClassPlace place;
  std::optional<std::uint32_t> year;
  bool ban_follows = false;  // the number after "N-" is the class number
  for (const NumberInName& number : numbers_in(name)) {
    if (ban_follows) {
      place.ban = number.value;
      ban_follows = false;
    } else if (number.after.starts_with("학년도") || number.digits == 4) {
      year = number.value;
    } else if (number.after.starts_with("학년") || number.before.ends_with("고")) {
      place.grade = number.value;
    } else if (number.after.starts_with("-")) {
      place.grade = number.value;
      ban_follows = true;
    } else if (number.after.starts_with("반")) {
      place.ban = number.value;
    }
  }
  // A name without a year passes, as does any year while the given school year is 0.
  if (year && school_year != 0 && *year != school_year) {
    return fail(fmt::format("{}학년도의 반은 가져올 수 없습니다. 지금 학년도는 {}학년도입니다.",
                            *year, school_year));
  }
  // A written grade of 0 is refused here, whereas a roster row with grade 0 is merely skipped.
  if (place.grade && (*place.grade == 0 || *place.grade > kHighestGrade)) {
    return fail(grade_out_of_range(*place.grade));
  }
  return place;
}

Result<RosterImportResult> roster_import_worker(storage::RecordStore& store,
                                                const RosterImportInput& input) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Class* stored_class = find_live(state.classes, input.class_id);
  if (stored_class == nullptr) return fail(std::string(kClassNotFound));
  // A copy, so that members can be added to it and handed to save_class as a whole.
  storage::Class group = *stored_class;
  const bool homeroom = group.kind == storage::ClassKind::kHomeroom;
  // A class of another year, or a grade the school has not, is refused before anything is made.
  auto place = read_class_place(group.name, state.settings.profile.school_year);
  if (!place) return fail(std::move(place).error());
  for (const RosterRow& row : input.rows) {
    // Grade 0 passes this check and is counted as skipped in the loop below.
    if (row.grade > kHighestGrade) return fail(grade_out_of_range(row.grade));
  }

  RosterImportResult result;
  std::unordered_set<std::string> seen;
  for (const RosterRow& row : input.rows) {
    std::string name(text::trim_white_space(row.name));
    // Comes before the key is noted in `seen`, so an unusable row does not make a later good row
    // with the same numbers look like a repetition.
    if (name.empty() || row.grade == 0 || row.ban == 0 || row.no == 0) {
      ++result.skipped;
      continue;
    }
    std::string key = student_key(input.school_year, row.grade, row.ban, row.no);
    // The first row of a key wins, even if a later one has another name. Three rows with one key
    // import the first and list the key once; the repeats do not count as skipped.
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
    // Also sees the ids added in this loop, so no id is appended twice.
    if (contains(group.member_ids, student.meta.id)) continue;
    group.member_ids.push_back(student.meta.id);
    appended = true;
  }
  // With nobody new the class is not saved, so importing the same roster again leaves its record
  // alone.
  if (appended) {
    auto saved = storage::save_class(state, std::move(group), std::nullopt);
    if (!saved) return fail(std::move(saved).error());
  }
  return result;
}

nlohmann::ordered_json roster_import_json(const RosterImportResult& result) {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // answer.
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
