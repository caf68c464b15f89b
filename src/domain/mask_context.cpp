/*
 * Collects the names and numbers that masking has to look for, in three tables: around one
 * student, around one class, and for the whole name list. Each builder reads the name list and
 * settings from the given records, gathers number forms in a std::set so that the codes come out
 * sorted and without duplicates, and ends with add_settings_terms. The class table also depends on
 * the member order set by class_members. A separate function words the notice about notes that
 * were held back.
 */
#include "domain/mask_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <string_view>

#include "text/utf8.h"

namespace mireudam::domain {
namespace {

// Blank text becomes nullopt, so callers leave the term out instead of adding an empty one.
std::optional<std::string> trimmed(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The settings' terms every table carries.
template <typename Terms>
void add_settings_terms(const storage::Settings& settings, Terms& terms) {
  // A template because the student and class tables are separate types sharing these three fields.
  // The extra terms are copied as written, while the names are trimmed.
  if (auto teacher = trimmed(settings.profile.teacher_name)) {
    terms.teacher_names.push_back(std::move(*teacher));
  }
  terms.extra_terms = settings.ai.extra_scrub_terms;
  terms.school_name = trimmed(settings.profile.school_name);
}

// The live members of the class, each once, in the table's order.
std::vector<storage::Student> class_members(const storage::RecordStoreRead& records,
                                            const storage::Class& the_class) {
  std::vector<storage::Student> members;
  std::set<std::string> taken;
  for (const std::string& id : the_class.member_ids) {
    if (taken.contains(id)) continue;
    // An id for which get_student gives nothing is skipped, so the result can be shorter than
    // member_ids.
    if (auto student = records.get_student(id)) {
      taken.insert(id);
      members.push_back(std::move(*student));
    }
  }
  // A subject class can mix grades and classes, so all three numbers order it; other kinds sort by
  // `no` alone. The id breaks ties because std::sort is not stable, and class_masking_table may
  // turn the position into a number.
  if (the_class.kind == storage::ClassKind::kSubject) {
    std::sort(members.begin(), members.end(), [](const storage::Student& a, const storage::Student& b) {
      return std::tie(a.grade, a.ban, a.no, a.meta.id) < std::tie(b.grade, b.ban, b.no, b.meta.id);
    });
  } else {
    std::sort(members.begin(), members.end(), [](const storage::Student& a, const storage::Student& b) {
      return std::tie(a.no, a.meta.id) < std::tie(b.no, b.meta.id);
    });
  }
  return members;
}

}  // namespace

std::vector<std::string> student_number_forms(const storage::Student& student) {
  std::vector<std::string> forms;
  // Grade 2, ban 3, no 7 gives "20307". A zero grade or number yields no such form, but a zero ban
  // is kept as "00". The width is a minimum, so no 123 is written in full.
  if (student.grade != 0 && student.no != 0) {
    forms.push_back(fmt::format("{}{:02}{:02}", student.grade, student.ban, student.no));
  }
  if (auto key = trimmed(student.key)) forms.push_back(std::move(*key));
  return forms;
}

deid::StudentMaskTerms build_student_mask_context(const storage::RecordStoreRead& records,
                                                  const storage::Student& student) {
  const std::vector<storage::StudentNameEntry> names = records.student_name_list();
  const std::vector<storage::Student> classmates = records.classmates_of_student(student.meta.id);
  const storage::Settings settings = records.settings_snapshot();

  deid::StudentMaskTerms terms;
  // These former names are a fallback, replaced below when the name list has an entry for the
  // student.
  terms.student = {student.meta.id, student.name, student.former_names};
  bool own_entry_seen = false;
  for (const storage::StudentNameEntry& entry : names) {
    if (entry.id != student.meta.id) {
      // Entries with the student's own id never land here, even repeated ones, so the student is
      // not also listed as another person. Of repeated own entries, the first supplies the former
      // names.
      terms.other_students.push_back({entry.id, entry.name, entry.former_names});
    } else if (!own_entry_seen) {
      terms.student.former_names = entry.former_names;
      own_entry_seen = true;
    }
  }
  std::set<std::string> numbers;
  for (std::string& form : student_number_forms(student)) numbers.insert(std::move(form));
  for (const storage::Student& classmate : classmates) {
    // The id test keeps the student out of their own classmates. Their number forms may be
    // inserted twice, which the set absorbs.
    if (classmate.meta.id != student.meta.id) terms.classmate_ids.push_back(classmate.meta.id);
    for (std::string& form : student_number_forms(classmate)) numbers.insert(std::move(form));
  }
  terms.student_codes.assign(numbers.begin(), numbers.end());
  add_settings_terms(settings, terms);
  return terms;
}

deid::ClassMaskTerms class_masking_table(const storage::RecordStoreRead& records,
                                         const storage::Class& the_class) {
  const std::vector<storage::Student> members = class_members(records, the_class);
  const std::vector<storage::StudentNameEntry> names = records.student_name_list();
  const storage::Settings settings = records.settings_snapshot();

  deid::ClassMaskTerms terms;
  terms.order_numbers = the_class.kind == storage::ClassKind::kSubject;
  std::set<std::string> numbers;
  // The views point into `members`, which is const and outlives the set. They must not point at
  // `term.id`, because `term` is moved away in the loop.
  std::set<std::string_view> member_ids;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const storage::Student& student = members[i];
    deid::StudentTerm term;
    term.id = student.meta.id;
    term.name = student.name;
    term.former_names = student.former_names;
    const auto entry = std::find_if(names.begin(), names.end(), [&](const auto& e) {
      return e.id == student.meta.id;
    });
    if (entry != names.end()) term.former_names = entry->former_names;
    // In a subject class the number is the place in the sorted list: ban 1 no 9 and ban 2 no 5 of
    // one grade become 1 and 2. In other classes they keep 9 and 5.
    term.number = terms.order_numbers ? static_cast<std::uint32_t>(i + 1) : student.no;
    terms.students.push_back(std::move(term));
    member_ids.insert(student.meta.id);
    for (std::string& form : student_number_forms(student)) numbers.insert(std::move(form));
  }
  for (const storage::StudentNameEntry& entry : names) {
    if (!member_ids.contains(entry.id)) {
      terms.other_students.push_back({entry.id, entry.name, entry.former_names});
    }
  }
  terms.student_codes.assign(numbers.begin(), numbers.end());
  add_settings_terms(settings, terms);
  return terms;
}

// With no class to centre on, everybody goes into other_students and `students` stays empty. A
// name is listed even if get_student finds no record; just its number forms are then absent.
deid::ClassMaskTerms students_masking_table(const storage::RecordStoreRead& records) {
  const storage::Settings settings = records.settings_snapshot();
  const std::vector<storage::StudentNameEntry> names = records.student_name_list();
  deid::ClassMaskTerms terms;
  std::set<std::string> numbers;
  for (const storage::StudentNameEntry& entry : names) {
    if (auto student = records.get_student(entry.id)) {
      for (std::string& form : student_number_forms(*student)) numbers.insert(std::move(form));
    }
    terms.other_students.push_back({entry.id, entry.name, entry.former_names});
  }
  terms.student_codes.assign(numbers.begin(), numbers.end());
  add_settings_terms(settings, terms);
  return terms;
}

std::optional<std::string> notes_excluded_notice(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return std::nullopt;
  static constexpr std::array<std::string_view, 5> kLabels{
      "민감 정보", "AI 제외", "전해 들음", "민감 표현", "우려 기록(행동특성 및 종합의견에만 씀)"};
  std::string parts;
  // Parts follow the order of kLabels, not of the reasons. No label is a prefix of another, so a
  // reason counts at most once. Two reasons starting with "AI 제외" and one unknown give a total of
  // 3 with "AI 제외 2건" in parentheses.
  for (std::string_view label : kLabels) {
    std::size_t count = 0;
    for (const std::string& reason : reasons) count += reason.starts_with(label) ? 1 : 0;
    if (count == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} {}건", label, count);
  }
  // A reason of no known label still counts; without any labelled part there is nothing to
  // put in parentheses.
  if (parts.empty()) return fmt::format("관찰 기록 {}건은 AI로 보내지 않았습니다.", reasons.size());
  return fmt::format("관찰 기록 {}건은 AI로 보내지 않았습니다({}).", reasons.size(), parts);
}

}  // namespace mireudam::domain
