#include "deid/placeholder_lookup.h"

#include <algorithm>
#include <set>

#include "deid/text_fold.h"

namespace mireudam::deid {
namespace {

using Outcome = PlaceholderLookup::Outcome;

const Replacement* first_row(std::span<const Replacement> rows, std::string_view placeholder,
                             ReplacementKind kind, RowCounting counting) {
  for (const Replacement& row : rows) {
    if (row.kind != kind || row.placeholder != placeholder) continue;
    if (counting == RowCounting::kUsedOnly && row.count == 0) continue;
    return &row;
  }
  return nullptr;
}

PlaceholderLookup found(const Replacement& row) { return {Outcome::kFound, row.original}; }

// The school's distinctive part, when it is the one form of the school that a request masked
// (「새솔 축제」): it comes back as written rather than as the full name.
const Replacement* school_part_alone(std::span<const Replacement> rows, std::string_view key) {
  const Replacement* part = nullptr;
  for (const Replacement& row : rows) {
    if (row.placeholder != key || row.kind != ReplacementKind::kSchool || row.count == 0) continue;
    const std::string folded = fold_for_match(row.original).folded;
    if (folded.ends_with("고") || folded.ends_with("교")) return nullptr;
    if (part != nullptr && fold_for_match(part->original).folded != folded) return nullptr;
    if (part == nullptr) part = &row;
  }
  return part;
}

// The row of the one person that several teacher rows name: the full name written apart
// (「박 지성」) or as its given name (「지성」) is the same teacher. None when the rows name
// two people.
const Replacement* one_teacher(std::span<const Replacement> rows, std::string_view key) {
  const Replacement* longest = nullptr;
  std::string longest_folded;
  std::vector<std::string> folded;
  for (const Replacement& row : rows) {
    if (row.placeholder != key) continue;
    if (row.kind != ReplacementKind::kTeacher) return nullptr;
    folded.push_back(fold_for_match(row.original).folded);
    if (folded.back().size() > longest_folded.size()) {
      longest = &row;
      longest_folded = folded.back();
    }
  }
  const bool one = std::all_of(folded.begin(), folded.end(), [&](const std::string& value) {
    return !value.empty() && longest_folded.ends_with(value);
  });
  return one ? longest : nullptr;
}

// The last rule: every row with the placeholder that is not a given name must agree on one value,
// or name one teacher (restored as the full name).
PlaceholderLookup sole_value(std::span<const Replacement> rows, std::string_view key) {
  std::set<std::string_view> values;
  const Replacement* first = nullptr;
  for (const Replacement& row : rows) {
    if (row.placeholder != key || row.kind == ReplacementKind::kGivenName) continue;
    if (first == nullptr) first = &row;
    values.insert(row.original);
  }
  if (values.empty()) return {};
  if (values.size() > 1) {
    if (const Replacement* teacher = one_teacher(rows, key)) return found(*teacher);
    return {Outcome::kAmbiguous, {}};
  }
  return found(*first);
}

}  // namespace

std::size_t count_distinct_values(std::span<const Replacement> rows, std::string_view placeholder,
                                  ReplacementKind kind, RowCounting counting) {
  std::set<std::string_view> values;
  for (const Replacement& row : rows) {
    if (row.kind != kind || row.placeholder != placeholder) continue;
    if (counting == RowCounting::kUsedOnly && row.count == 0) continue;
    values.insert(row.original);
  }
  return values.size();
}

PlaceholderLookup resolve_placeholder(std::span<const Replacement> rows, std::string_view key) {
  using K = ReplacementKind;
  if (count_distinct_values(rows, key, K::kStudentName, RowCounting::kAll) > 1) {
    return {Outcome::kAmbiguous, {}};
  }
  const bool several_given =
      count_distinct_values(rows, key, K::kGivenName, RowCounting::kUsedOnly) > 1;
  const Replacement* given = first_row(rows, key, K::kGivenName, RowCounting::kUsedOnly);
  if (const Replacement* student = first_row(rows, key, K::kStudentName, RowCounting::kAll)) {
    if (student->count > 0) return found(*student);
    if (several_given) return {Outcome::kAmbiguous, {}};
    return found(given != nullptr ? *given : *student);
  }
  if (several_given) return {Outcome::kAmbiguous, {}};
  if (given != nullptr) return found(*given);
  if (const Replacement* school = first_row(rows, key, K::kSchool, RowCounting::kAll)) {
    if (const Replacement* part = school_part_alone(rows, key)) return found(*part);
    return found(*school);
  }
  return sole_value(rows, key);
}

void note_other_student(std::span<const Replacement> rows,
                        std::optional<std::string_view> own_alias, std::string_view key,
                        std::string_view restored, std::vector<std::string>& names) {
  if (own_alias && *own_alias == key) return;
  const bool is_student = std::any_of(rows.begin(), rows.end(), [&](const Replacement& row) {
    return row.kind == ReplacementKind::kStudentName && row.placeholder == key &&
           row.original == restored;
  });
  if (!is_student) return;
  if (std::find(names.begin(), names.end(), restored) != names.end()) return;
  names.emplace_back(restored);
}

}  // namespace mireudam::deid
