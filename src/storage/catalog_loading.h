// The load steps of the reference catalogs, in the order the store's load calls them. Each starts
// from the built-in catalogs of every year and lays the teacher's override files over them:
// `<data>/overrides/{sections,checks,taxonomy,interview}-<year>.json` and
// `<data>/overrides/rules/forbidden-<year>.json` (a leading byte-order mark is dropped; the file
// name gives the year). None of them fails: an override that cannot be read, or whose check
// refuses it, is logged at WARN and the built-in one of its year stays in force; a name that does
// not fit is passed over silently. Override files are only read: never moved or rewritten.
// Called by the load, on one thread, before the store is shared.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "lint/lint_rules.h"
#include "lint/rule_compiler.h"
#include "storage/catalog_years.h"

namespace mireudam::storage {

// Section lists replace the year's list unchecked ("사용자 수정 항목 정의 사용"). A left-over
// `overrides/sections.json` is warned about at every load and never read.
YearMap<std::vector<SectionDef>> load_sections(const std::filesystem::path& data_dir);

// Override rules are merged into the built-in set of their year (merge_lint_rules) or stand
// alone for a year without one; then every year is compiled and each rule that cannot be used is
// dropped with "금지어 규칙을 건너뜀: 규칙 {id}: {problem}" (field `year`). A rule file lying
// directly in `overrides/` is warned about and not used.
YearMap<std::shared_ptr<const lint::CompiledLintRuleSet>> load_forbidden_rules(
    const std::filesystem::path& data_dir);

// Card lists, interview sets and check rules replace the year's value once their check passes.
YearMap<Taxonomy> load_taxonomy(const std::filesystem::path& data_dir);
YearMap<InterviewSet> load_interview_sets(const std::filesystem::path& data_dir);
YearMap<std::shared_ptr<const CheckRules>> load_check_rules(const std::filesystem::path& data_dir);

// The built-in rules with each override rule in the place of the rule with its id (the search
// includes override rules already taken, so of two with one id the later stays, in the first
// one's place), new ids appended in order; the larger `schemaVersion`, the built-in `schoolYear`.
lint::LintRuleSet merge_lint_rules(lint::LintRuleSet builtin, const lint::LintRuleSet& overrides);

}  // namespace mireudam::storage
