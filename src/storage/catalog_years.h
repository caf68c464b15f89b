// The reference catalogs the store keeps per school year, and the one rule by which every lookup
// picks a year: exactly the catalog year, else the greatest year loaded (before or after it),
// else the catalog's own fallback. The catalog year is the settings' school year at the moment of
// the lookup; nothing is cached per year.
//
// The sections, check rules, card lists, interview sets and compiled forbidden-expression rules
// are the catalog readers' own types; the template entry holds what the store itself reads of a
// template (its id). Year maps are ordered ascending. Plain values; the lookups are pure.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lint/rule_compiler.h"
#include "storage/check_rules.h"
#include "storage/interview_set.h"
#include "storage/prompt_template.h"
#include "storage/section_catalog.h"
#include "storage/taxonomy.h"

namespace mireudam::storage {

using SchoolYear = std::uint32_t;

template <class Entry>
using YearMap = std::map<SchoolYear, Entry>;

// Every catalog of the store. The rule sets are shared read-only values that a reader may keep
// after the store's lock is released; everything else leaves the store only as a copy.
struct CatalogYears {
  YearMap<std::vector<SectionDef>> sections;
  YearMap<std::shared_ptr<const lint::CompiledLintRuleSet>> lint_rules;
  YearMap<std::vector<Template>> templates;  // each list ordered by id, ids unique
  YearMap<Taxonomy> taxonomies;
  YearMap<InterviewSet> interview_sets;
  YearMap<std::shared_ptr<const CheckRules>> check_rules;
};

// The entry of `year`, else the entry of the greatest year, else nothing (an empty map).
template <class Entry>
const Entry* entry_for_year(const YearMap<Entry>& years, SchoolYear year) {
  if (auto exact = years.find(year); exact != years.end()) return &exact->second;
  if (years.empty()) return nullptr;
  return &years.rbegin()->second;
}

// The built-in check rules of `year` by the same rule over the built-in years; the check-rule
// lookup falls back to these when no check rules were loaded at all.
std::shared_ptr<const CheckRules> builtin_check_rules_for_year(SchoolYear year);

}  // namespace mireudam::storage
