/*
 * Maps catalog sections between JSON and structs, and picks the label that fits a grade.
 * read_section_defs parses a whole array through the SectionDef table, with the two smaller tables
 * describing the nested limit and budget group. write_section_def goes the other way by hand and
 * for one section at a time, so a key renamed or added in a table has to be changed there too.
 */
#include "storage/section_catalog.h"

#include <nlohmann/json.hpp>

namespace mireudam::storage {

// Like the other tables here, it is built on first use and then shared for the rest of the
// program.
const json::StructReader<LengthLimit>& describe(std::type_identity<LengthLimit>) {
  static const auto reader = json::StructReader<LengthLimit>("LengthLimit", 2)
                                 .required("bytes", &LengthLimit::bytes)
                                 .required("chars", &LengthLimit::chars);
  return reader;
}

const json::StructReader<BudgetGroupDef>& describe(std::type_identity<BudgetGroupDef>) {
  static const auto reader = json::StructReader<BudgetGroupDef>("BudgetGroupDef", 3)
                                 .required("key", &BudgetGroupDef::key)
                                 .required("subjects", &BudgetGroupDef::subjects)
                                 .optional("note", &BudgetGroupDef::note);
  return reader;
}

// The accepted texts for `unit` come from its EnumNames list, so a new enumerator needs an entry
// there before it can be read or written.
const json::StructReader<SectionDef>& describe(std::type_identity<SectionDef>) {
  static const auto reader = json::StructReader<SectionDef>("SectionDef", 12)
                                 .required("key", &SectionDef::key)
                                 .required("label", &SectionDef::label)
                                 .optional("labelByGrade", &SectionDef::label_by_grade)
                                 .required("scope", &SectionDef::scope)
                                 .required("perClass", &SectionDef::per_class)
                                 .required("limit", &SectionDef::limit)
                                 .required("unit", &SectionDef::unit)
                                 .required("schoolYear", &SectionDef::school_year)
                                 .required("source", &SectionDef::source)
                                 .optional("budgetGroup", &SectionDef::budget_group)
                                 .optional("hiddenByDefault", &SectionDef::hidden_by_default)
                                 .optional("note", &SectionDef::note);
  return reader;
}

json::ReadResult<std::vector<SectionDef>> read_section_defs(std::string_view text) {
  return json::read_text<std::vector<SectionDef>>(text);
}

nlohmann::ordered_json write_section_def(const SectionDef& section) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["key"] = section.key;
  out["label"] = section.label;
  if (section.label_by_grade) {
    nlohmann::ordered_json labels = nlohmann::ordered_json::object();
    // The map is ordered by text, not by number, so grades are written in that order: "10" would
    // come before "2".
    for (const auto& [grade, label] : *section.label_by_grade) labels[grade] = label;
    out["labelByGrade"] = std::move(labels);
  }
  out["scope"] = std::string(json::enum_name(section.scope));
  out["perClass"] = section.per_class;
  // nlohmann turns a brace list made up of pairs that start with a string into an object, so this
  // yields {"bytes":…,"chars":…} and not an array of arrays.
  out["limit"] = {{"bytes", section.limit.bytes}, {"chars", section.limit.chars}};
  out["unit"] = std::string(json::enum_name(section.unit));
  out["schoolYear"] = section.school_year;
  out["source"] = section.source;
  if (section.budget_group) {
    nlohmann::ordered_json group = nlohmann::ordered_json::object();
    group["key"] = section.budget_group->key;
    group["subjects"] = section.budget_group->subjects;
    // This is the group's own note, independent of the section's note written further down.
    if (section.budget_group->note) group["note"] = *section.budget_group->note;
    out["budgetGroup"] = std::move(group);
  }
  if (section.hidden_by_default) out["hiddenByDefault"] = *section.hidden_by_default;
  if (section.note) out["note"] = *section.note;
  return out;
}

// The result refers to a string inside `section`, so the section has to outlive it; a temporary
// argument would leave the reference dangling.
const std::string& section_label_for_grade(const SectionDef& section, std::uint32_t grade) {
  if (section.label_by_grade) {
    // The match is on exact text: grade 3 looks for "3", and an entry stored as "03" would not be
    // found. A missing entry falls through to the general label.
    const auto found = section.label_by_grade->find(std::to_string(grade));
    if (found != section.label_by_grade->end()) return found->second;
  }
  return section.label;
}

}  // namespace mireudam::storage
