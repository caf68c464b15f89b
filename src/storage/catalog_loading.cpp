/*
 * Builds each catalog by starting from the built-in values per year and laying the teacher's files
 * from the overrides folder over them. read_overrides does the reading and parsing for every
 * catalog, and what follows differs. Sections are taken as parsed, while taxonomy, interview sets
 * and check rules must also pass a validator, and all of these replace the whole year. Forbidden
 * rules are merged rule by rule and then compiled. A file that fails at some step is logged, and
 * the year keeps what it had.
 */
#include "storage/catalog_loading.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "storage/builtin_catalogs.h"
#include "storage/catalog_validation.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "mireudam::storage::catalog";

// How one catalog's override files are named and reported.
struct OverrideKind {
  // File name part before the four-digit year.
  std::string_view prefix;
  // The catalog's name in log messages; particles and the rest of the sentence are appended
  // directly to it.
  std::string_view label;
};

constexpr OverrideKind kSections{"sections-", "항목 정의"};
constexpr OverrideKind kForbidden{"forbidden-", "금지어 규칙"};
constexpr OverrideKind kChecks{"checks-", "검사 규칙"};
constexpr OverrideKind kTaxonomy{"taxonomy-", "인터뷰 카드 목록"};
constexpr OverrideKind kInterview{"interview-", "인터뷰 질문"};

fs::path overrides_folder(const fs::path& data_dir) { return data_dir / "overrides"; }

// The entries of `folder` in byte order of their names, so that every load reports and applies
// them alike; nothing when the folder cannot be listed (it usually does not exist).
std::vector<platform::DirectoryEntry> sorted_listing(const fs::path& folder) {
  auto entries = platform::list_directory(folder);
  if (!entries) return {};
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return std::move(*entries);
}

// One parsed override. The file name travels with the value so that later steps can still name the
// file in the log.
template <class Value>
struct OverrideFile {
  std::string name;
  SchoolYear year = 0;
  Value value;
};

// Reads every entry of `listing` named like one of the catalog's files: the whole file, its
// byte-order mark dropped, through `parse`. A file that cannot be read or parsed is logged and
// left out. The files read come back sorted by year, files of one year in listing order.
template <class Value, class Parse>
std::vector<OverrideFile<Value>> read_overrides(
    const std::vector<platform::DirectoryEntry>& listing, const OverrideKind& kind, Parse parse) {
  std::vector<OverrideFile<Value>> read;
  // Shared by the read failure and the parse failure below, which differ only in the error text
  // appended.
  const std::string unreadable = std::string(kind.label) + "을(를) 읽을 수 없어 내장본을 씁니다: ";
  for (const platform::DirectoryEntry& entry : listing) {
    std::string name = text::to_utf8_lossy(entry.name);
    const std::optional<SchoolYear> year = parse_year_file_name(name, kind.prefix);
    // The folder holds files of several catalogs, so names that do not fit this one are skipped
    // silently.
    if (!year) continue;
    auto bytes = platform::read_file(entry.path);
    if (!bytes) {
      log::warn(kTarget, unreadable + bytes.error().describe(), {{"file", name}});
      continue;
    }
    auto value = parse(text::strip_utf8_bom(*bytes));
    if (!value) {
      log::warn(kTarget, unreadable + json::json_error_text(value.error()), {{"file", name}});
      continue;
    }
    read.push_back({std::move(name), *year, std::move(*value)});
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const auto& a, const auto& b) { return a.year < b.year; });
  return read;
}

// Puts each override that passes `validate` under its year; a refused one leaves the built-in.
template <class Value, class Validate>
void apply_checked(YearMap<Value>& years, std::vector<OverrideFile<Value>> files,
                   const OverrideKind& kind, Validate validate) {
  const std::string label(kind.label);
  for (auto& file : files) {
    // Validates before the value is moved into the map, so a refused file never touches `years`.
    if (auto checked = validate(file.value); !checked) {
      log::warn(kTarget, label + "이(가) 올바르지 않아 내장본을 씁니다: " + checked.error(),
                {{"file", file.name}});
      continue;
    }
    log::warn(kTarget, "사용자 수정 " + label + " 사용", {{"file", file.name}});
    // Replaces the year's whole value without merging, and adds the year when the built-ins do not
    // have it.
    years.insert_or_assign(file.year, std::move(file.value));
  }
}

// `years` comes in holding the built-in values and goes out with the accepted overrides on top. A
// data folder without overrides gives the built-ins back unchanged.
template <class Value, class Parse, class Validate>
YearMap<Value> load_checked(const fs::path& data_dir, YearMap<Value> years,
                            const OverrideKind& kind, Parse parse, Validate validate) {
  auto files = read_overrides<Value>(sorted_listing(overrides_folder(data_dir)), kind, parse);
  apply_checked(years, std::move(files), kind, validate);
  return years;
}

// Rule files put straight into `overrides/` are not where the rules are read from; say so, since
// the teacher evidently meant them to apply.
void warn_about_misplaced_rule_files(const fs::path& data_dir) {
  for (const auto& entry : sorted_listing(overrides_folder(data_dir))) {
    const std::string name = text::to_utf8_lossy(entry.name);
    if (!parse_year_file_name(name, kForbidden.prefix)) continue;
    log::warn(kTarget,
              "금지어 규칙은 data/overrides/rules 폴더에서만 읽습니다. 이 파일은 쓰지 않습니다.",
              {{"file", name}});
  }
}

YearMap<std::shared_ptr<const lint::CompiledLintRuleSet>> compile_years(
    const YearMap<lint::LintRuleSet>& years) {
  YearMap<std::shared_ptr<const lint::CompiledLintRuleSet>> compiled;
  for (const auto& [year, set] : years) {
    lint::LintCompilation compilation = lint::compile_lint_rules(set);
    // A dropped rule costs only itself: each message is logged with its year, and the compiled set
    // is still stored.
    for (const std::string& message : compilation.dropped) {
      log::warn(kTarget, "금지어 규칙을 건너뜀: " + message, {{"year", year}});
    }
    compiled.emplace(
        year, std::make_shared<const lint::CompiledLintRuleSet>(std::move(compilation.rules)));
  }
  return compiled;
}

// Takes the map by value so that the rules can be moved into the shared objects instead of copied.
YearMap<std::shared_ptr<const CheckRules>> shared_values(YearMap<CheckRules> years) {
  YearMap<std::shared_ptr<const CheckRules>> shared;
  for (auto& [year, rules] : years) {
    shared.emplace(year, std::make_shared<const CheckRules>(std::move(rules)));
  }
  return shared;
}

}  // namespace

YearMap<std::vector<SectionDef>> load_sections(const fs::path& data_dir) {
  YearMap<std::vector<SectionDef>> years = builtin_sections();
  // One listing serves both the check for the old file and the reading of the overrides.
  const auto listing = sorted_listing(overrides_folder(data_dir));
  // "sections.json" carries no year, so read_overrides would skip it without a word; this check is
  // what makes it visible to the teacher.
  const bool old_file = std::any_of(listing.begin(), listing.end(), [](const auto& entry) {
    return entry.name == "sections.json" && entry.kind == platform::EntryKind::kRegularFile;
  });
  if (old_file) {
    log::warn(kTarget,
              "data/overrides/sections.json(2026 이전 형식)은 쓰지 않습니다. 학년도별 "
              "sections-<학년도>.json으로 고쳐 두세요.");
  }
  // Does not go through load_checked, because sections have no validator here: whatever
  // read_section_defs accepts is used.
  for (auto& file :
       read_overrides<std::vector<SectionDef>>(listing, kSections, read_section_defs)) {
    log::warn(kTarget, "사용자 수정 항목 정의 사용", {{"file", file.name}});
    years.insert_or_assign(file.year, std::move(file.value));
  }
  return years;
}

// Built-in rules with ids A, B and overrides with B, C give A, B, C, where B is the override's
// version in the built-in's position and C comes at the end. An override can change or add rules
// but cannot remove one by leaving it out.
lint::LintRuleSet merge_lint_rules(lint::LintRuleSet builtin, const lint::LintRuleSet& overrides) {
  for (const lint::LintRule& rule : overrides.rules) {
    // Searches the list as merged so far, so when the overrides repeat an id, the later rule
    // replaces the earlier one.
    auto same_id = std::find_if(builtin.rules.begin(), builtin.rules.end(),
                                [&](const lint::LintRule& r) { return r.id == rule.id; });
    if (same_id != builtin.rules.end()) {
      *same_id = rule;
    } else {
      builtin.rules.push_back(rule);
    }
  }
  // The higher version wins, so versions 1 and 2 give 2 whichever side holds the 2.
  builtin.schema_version = std::max(builtin.schema_version, overrides.schema_version);
  return builtin;
}

YearMap<std::shared_ptr<const lint::CompiledLintRuleSet>> load_forbidden_rules(
    const fs::path& data_dir) {
  warn_about_misplaced_rule_files(data_dir);
  YearMap<lint::LintRuleSet> years = builtin_forbidden_rules();
  auto files = read_overrides<lint::LintRuleSet>(
      sorted_listing(overrides_folder(data_dir) / "rules"), kForbidden, lint::read_lint_rule_set);
  for (auto& file : files) {
    log::warn(kTarget, "사용자 금지어 규칙 사용",
              {{"file", file.name}, {"rules", file.value.rules.size()}});
    // A year with built-in rules is merged; a year known only from an override file uses that
    // file's rules alone.
    if (auto builtin = years.find(file.year); builtin != years.end()) {
      builtin->second = merge_lint_rules(std::move(builtin->second), file.value);
    } else {
      years.emplace(file.year, std::move(file.value));
    }
  }
  // Compiled last, so that a built-in rule replaced by an override is never compiled and cannot
  // produce a message.
  return compile_years(years);
}

// A valid override stands in for the year's entire taxonomy, so cards it leaves out are gone for
// that year.
YearMap<Taxonomy> load_taxonomy(const fs::path& data_dir) {
  return load_checked(data_dir, builtin_taxonomies(), kTaxonomy, parse_taxonomy, validate_taxonomy);
}

YearMap<InterviewSet> load_interview_sets(const fs::path& data_dir) {
  return load_checked(data_dir, builtin_interview_sets(), kInterview, parse_interview_set,
                      validate_interview_set);
}

// Wrapping comes after loading, because the overrides are checked and swapped in as plain values
// and become read-only once shared.
YearMap<std::shared_ptr<const CheckRules>> load_check_rules(const fs::path& data_dir) {
  return shared_values(load_checked(data_dir, builtin_check_rules(), kChecks, parse_check_rules,
                                    validate_check_rules));
}

// Ignores the teacher's overrides and never gives a null pointer. C++ initialises both local
// statics once even when several threads call at the same time, and later calls share the same
// objects.
std::shared_ptr<const CheckRules> builtin_check_rules_for_year(SchoolYear year) {
  // Built once per run, independent of any store's copy.
  static const YearMap<std::shared_ptr<const CheckRules>> builtin =
      shared_values(builtin_check_rules());
  // When no entry is found for the year, the caller gets one shared, default-constructed rule set.
  if (const auto* rules = entry_for_year(builtin, year)) return *rules;
  static const auto empty = std::make_shared<const CheckRules>();
  return empty;
}

}  // namespace mireudam::storage
