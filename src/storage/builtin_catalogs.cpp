/*
 * Turns the built-in file tree into one map per catalog, keyed by the school year in the file or
 * folder name. Catalogs with one file per year share read_builtin_files, which takes the name
 * prefix, the log wording and the reader to apply. Templates have their own loop, since there a
 * folder carries the year and its files together form one value. Each path ends in year_map_from,
 * and a file that fails to parse costs only itself.
 */
#include "storage/builtin_catalogs.h"

#include <string>

#include "base/log.h"
#include "lint/lint_rules.h"
#include "storage/prompt_template.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kCatalogTarget = "mireudam::storage::catalog";
constexpr std::string_view kChecksTarget = "mireudam::storage::checks";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// How one catalog's built-in files are found, read and reported.
struct BuiltinKindOfFile {
  std::string_view prefix;
  // The log target that failures of this catalog are reported under.
  std::string_view target;
  std::string_view failure;  // the log message before the reader's error
};

// `parse` gets the file's contents and gives a result that holds either a Value or an error with
// text().
template <class Value, class Parse>
YearMap<Value> read_builtin_files(std::span<const BuiltinEntry> folder,
                                  const BuiltinKindOfFile& kind, Parse parse) {
  std::vector<std::pair<SchoolYear, Value>> found;
  for (const BuiltinEntry& entry : folder) {
    if (!entry.is_file()) continue;
    const std::string_view name = entry.name();
    if (!text::is_valid_utf8(name)) continue;
    const std::optional<SchoolYear> year = parse_year_file_name(name, kind.prefix);
    // Files of the other catalogs lie in the same folder, so a name that does not fit is normal
    // and is not logged.
    if (!year) continue;
    auto value = parse(entry.contents());
    if (!value) {
      // The year then stays out of the map, unless another entry supplies it.
      log::error(kind.target, std::string(kind.failure) + value.error().text(), {{"file", name}});
      continue;
    }
    found.emplace_back(*year, std::move(*value));
  }
  return year_map_from(std::move(found));
}

}  // namespace

std::optional<SchoolYear> parse_year_folder_name(std::string_view name, std::string_view prefix) {
  // The exact length guarantees that the loop sees four characters, which bounds the year to 0 to
  // 9999. "templates-2026" has 10 + 4 = 14 bytes, and its digits build up as 2, 20, 202, 2026.
  if (name.size() != prefix.size() + 4 || !name.starts_with(prefix)) return std::nullopt;
  SchoolYear year = 0;
  for (const char c : name.substr(prefix.size())) {
    if (!is_ascii_digit(c)) return std::nullopt;
    year = year * 10 + static_cast<SchoolYear>(c - '0');
  }
  return year;
}

std::optional<SchoolYear> parse_year_file_name(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kExtension = ".json";
  if (!name.ends_with(kExtension)) return std::nullopt;
  // "sections-2026.json" is cut to "sections-2026" and then held to the folder-name rule, so both
  // kinds of name share one digit check.
  return parse_year_folder_name(name.substr(0, name.size() - kExtension.size()), prefix);
}

YearMap<std::vector<SectionDef>> builtin_sections(std::span<const BuiltinEntry> root) {
  return read_builtin_files<std::vector<SectionDef>>(
      root, {"sections-", kCatalogTarget, "내장 항목 정의를 읽지 못함: "}, read_section_defs);
}

YearMap<CheckRules> builtin_check_rules(std::span<const BuiltinEntry> root) {
  return read_builtin_files<CheckRules>(
      root, {"checks-", kChecksTarget, "내장 검사 규칙을 읽지 못함: "}, parse_check_rules);
}

YearMap<Taxonomy> builtin_taxonomies(std::span<const BuiltinEntry> root) {
  return read_builtin_files<Taxonomy>(
      root, {"taxonomy-", kCatalogTarget, "내장 인터뷰 카드 목록을(를) 읽지 못함: "},
      parse_taxonomy);
}

YearMap<InterviewSet> builtin_interview_sets(std::span<const BuiltinEntry> root) {
  return read_builtin_files<InterviewSet>(
      root, {"interview-", kCatalogTarget, "내장 인터뷰 질문을(를) 읽지 못함: "},
      parse_interview_set);
}

YearMap<lint::LintRuleSet> builtin_forbidden_rules(std::span<const BuiltinEntry> root) {
  // The rule files lie one level down, so the folder's entries, not the root's, go to the shared
  // reader.
  const BuiltinEntry* rules = find_builtin_entry(root, "rules");
  if (rules == nullptr || !rules->is_folder()) return {};
  return read_builtin_files<lint::LintRuleSet>(
      rules->entries(), {"forbidden-", kCatalogTarget, "내장 금지어 규칙을 읽지 못함: "},
      lint::read_lint_rule_set);
}

YearMap<std::vector<Template>> builtin_templates(std::span<const BuiltinEntry> root) {
  std::vector<std::pair<SchoolYear, std::vector<Template>>> found;
  for (const BuiltinEntry& folder : root) {
    if (!folder.is_folder()) continue;
    const std::optional<SchoolYear> year = parse_year_folder_name(folder.name(), "templates-");
    if (!year) continue;
    std::vector<Template> templates;
    for (const BuiltinEntry& entry : folder.entries()) {
      // Sub-folders of a year's folder are not entered.
      if (!entry.is_file()) continue;
      auto parsed = read_template_file(entry.contents());
      if (!parsed) {
        // Logs the path rather than the bare name, since the same file name may occur under
        // several years.
        log::error(kCatalogTarget, "내장 템플릿을 읽지 못함: " + parsed.error().text(),
                   {{"file", entry.path}});
        continue;
      }
      templates.push_back(std::move(*parsed));
    }
    // Added even when `templates` is empty, so the year itself still counts as found.
    found.emplace_back(*year, std::move(templates));
  }
  return year_map_from(std::move(found));
}

}  // namespace mireudam::storage
