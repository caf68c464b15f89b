// The built-in catalogs per school year, read from the program's built-in file tree: the root's
// files "sections-<year>.json", "checks-<year>.json", "taxonomy-<year>.json" and
// "interview-<year>.json", the files "forbidden-<year>.json" of the folder `rules`, and every
// file of the root's folders "templates-<year>", where <year> is exactly four ASCII digits. The
// name gives the year; the `schoolYear` inside a file is not looked at. A built-in file that cannot
// be read is logged at ERROR with the reader's own description and position and left out. Any
// thread; each call reads the tree anew (the tree is constant, the results are the caller's).
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/catalog_years.h"
#include "storage/embedded_tree.h"

namespace mireudam::storage {

// The year of a catalog file name: `name` is `prefix` (byte for byte), exactly four ASCII digits
// and ".json" in lower case; the year is the digits' decimal value ("0999" gives 999). Any other
// name gives nothing.
std::optional<SchoolYear> parse_year_file_name(std::string_view name, std::string_view prefix);
// The same for a folder name: `prefix` and exactly four ASCII digits, nothing after them.
std::optional<SchoolYear> parse_year_folder_name(std::string_view name, std::string_view prefix);

// The (year, value) pairs found, in the order found, as a year map: stably sorted by year, a
// later pair of one year replacing an earlier one.
template <class Value>
YearMap<Value> year_map_from(std::vector<std::pair<SchoolYear, Value>> found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  YearMap<Value> years;
  for (auto& [year, value] : found) years.insert_or_assign(year, std::move(value));
  return years;
}

// The built-in catalogs of every year found among the entries of `root` (the program's tree
// unless a test hands in its own), in stored order.
YearMap<std::vector<SectionDef>> builtin_sections(
    std::span<const BuiltinEntry> root = embedded_root());
YearMap<CheckRules> builtin_check_rules(std::span<const BuiltinEntry> root = embedded_root());
YearMap<Taxonomy> builtin_taxonomies(std::span<const BuiltinEntry> root = embedded_root());
YearMap<InterviewSet> builtin_interview_sets(std::span<const BuiltinEntry> root = embedded_root());
// The rule files of the root's folder `rules`, not yet compiled; empty when `rules` is missing or
// is a file.
YearMap<lint::LintRuleSet> builtin_forbidden_rules(
    std::span<const BuiltinEntry> root = embedded_root());
// The templates of each "templates-<year>" folder, in stored order whatever the file names; a
// folder whose files all fail still gives its year, with an empty list.
YearMap<std::vector<Template>> builtin_templates(
    std::span<const BuiltinEntry> root = embedded_root());

}  // namespace mireudam::storage
