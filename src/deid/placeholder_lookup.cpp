#include "deid/placeholder_lookup.h"

#include <algorithm>
#include <set>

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

// The last rule: every row with the placeholder that is not a given name must agree on one value.
PlaceholderLookup sole_value(std::span<const Replacement> rows, std::string_view key) {
  std::set<std::string_view> values;
  const Replacement* first = nullptr;
  for (const Replacement& row : rows) {
    if (row.placeholder != key || row.kind == ReplacementKind::kGivenName) continue;
    if (first == nullptr) first = &row;
    values.insert(row.original);
  }
  if (values.empty()) return {};
  if (values.size() > 1) return {Outcome::kAmbiguous, {}};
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
