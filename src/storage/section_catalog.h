// The record-section catalog `sections-<year>.json`: which sections of the school-life record a
// teacher writes in one school year, each with its NEIS limit, the kind of class it belongs to and
// the subjects that share one limit.
//
// File format: one JSON array of section objects. Keys of a section, in the order they are
// written: key, label, labelByGrade (optional, grade in decimal -> label), scope ("homeroom",
// "subject", "club"), perClass, limit {bytes, chars}, unit ("per_subject", "per_year",
// "per_semester", "per_item"), schoolYear, source, budgetGroup (optional: key, subjects, note
// (optional)), hiddenByDefault (optional), note (optional). Reading: keys in any order, unknown
// keys skipped, null like an absent optional key; a missing required key, a key given twice, a
// wrong type or range, an enumeration text outside its list or trailing text make the whole
// file unreadable. Nothing else is checked (an empty list and two sections with one key read).
//
// Plain value types; the functions are pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/records/class_record.h"
#include "json/json_read.h"

namespace mireudam::storage {

// How NEIS applies a section's limit.
enum class SectionUnit { kPerSubject, kPerYear, kPerSemester, kPerItem };

// A section's NEIS input limit: `bytes` as the NEIS length measure counts them (what the checks
// enforce), `chars` as the official table states it.
struct LengthLimit {
  std::uint32_t bytes = 0;
  std::uint32_t chars = 0;

  bool operator==(const LengthLimit&) const = default;
};

// The subjects whose texts of different classes (the semesters of one subject) share one limit.
struct BudgetGroupDef {
  std::string key;  // a template of the group key; "{subject}" stands for the subject
  std::vector<std::string> subjects;  // subject names without semester marks
  std::optional<std::string> note;    // wording of the shared limit

  bool operator==(const BudgetGroupDef&) const = default;
};

// One record section of a year.
struct SectionDef {
  std::string key;  // compared byte for byte
  std::string label;
  std::optional<std::map<std::string, std::string>> label_by_grade;
  ClassKind scope = ClassKind::kHomeroom;
  bool per_class = false;  // one text per class of that kind, else one per student and year
  LengthLimit limit;
  SectionUnit unit = SectionUnit::kPerYear;
  std::uint32_t school_year = 0;  // not used for filing: the file name gives the year
  std::string source;
  std::optional<BudgetGroupDef> budget_group;
  std::optional<bool> hidden_by_default;  // kept as read: absent differs from false
  std::optional<std::string> note;

  bool operator==(const SectionDef&) const = default;
};

const json::StructReader<LengthLimit>& describe(std::type_identity<LengthLimit>);
const json::StructReader<BudgetGroupDef>& describe(std::type_identity<BudgetGroupDef>);
const json::StructReader<SectionDef>& describe(std::type_identity<SectionDef>);

// The sections of one catalog file in file order, or the reading error with its position.
json::ReadResult<std::vector<SectionDef>> read_section_defs(std::string_view text);

// One section as a JSON object, keys in the order above; absent optional keys are left out,
// a present `hiddenByDefault` is written even when false.
nlohmann::ordered_json write_section_def(const SectionDef& section);

// The section's label for a student of `grade`: its `labelByGrade` entry under the grade in
// decimal ("3"), else `label`.
const std::string& section_label_for_grade(const SectionDef& section, std::uint32_t grade);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::SectionUnit> {
  static constexpr std::array<std::pair<storage::SectionUnit, std::string_view>, 4> kNames{
      {{storage::SectionUnit::kPerSubject, "per_subject"},
       {storage::SectionUnit::kPerYear, "per_year"},
       {storage::SectionUnit::kPerSemester, "per_semester"},
       {storage::SectionUnit::kPerItem, "per_item"}}};
};

}  // namespace mireudam::json
