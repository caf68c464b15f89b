#include "storage/catalog_loading.h"

#include "storage/builtin_catalogs.h"

namespace mireudam::storage {
namespace {

YearMap<std::shared_ptr<const CheckRules>> shared_values(YearMap<CheckRules> years) {
  YearMap<std::shared_ptr<const CheckRules>> shared;
  for (auto& [year, rules] : years) {
    shared.emplace(year, std::make_shared<const CheckRules>(std::move(rules)));
  }
  return shared;
}

const json::StructReader<Template>& template_reader() {
  static const auto reader = json::StructReader<Template>("Template").required("id", &Template::id);
  return reader;
}

}  // namespace

// The built-in catalogs; the teacher's override files are not read yet. The forbidden-expression
// rules and the templates are not built into the program yet: they start empty, and the lookups
// give their fallbacks.

YearMap<std::vector<SectionDef>> load_sections(const std::filesystem::path&) {
  return builtin_sections();
}

YearMap<std::shared_ptr<const LintRuleSet>> load_forbidden_rules(const std::filesystem::path&) {
  return {};
}

YearMap<Taxonomy> load_taxonomy(const std::filesystem::path&) { return builtin_taxonomies(); }

YearMap<InterviewSet> load_interview_sets(const std::filesystem::path&) {
  return builtin_interview_sets();
}

YearMap<std::shared_ptr<const CheckRules>> load_check_rules(const std::filesystem::path&) {
  return shared_values(builtin_check_rules());
}

YearMap<std::vector<Template>> builtin_templates() { return {}; }

std::shared_ptr<const CheckRules> builtin_check_rules_for_year(SchoolYear year) {
  // Built once per run, independent of any store's copy.
  static const YearMap<std::shared_ptr<const CheckRules>> builtin =
      shared_values(builtin_check_rules());
  if (const auto* rules = entry_for_year(builtin, year)) return *rules;
  static const auto empty = std::make_shared<const CheckRules>();
  return empty;
}

}  // namespace mireudam::storage

namespace mireudam::storage {

json::ReadResult<Template> parse_template(std::string_view text) {
  auto source = json::text_source(text);
  auto read = template_reader().read(*source);
  if (!read) return read;
  if (auto done = json::finish_text(*source); !done) return fail(std::move(done).error());
  return read;
}

}  // namespace mireudam::storage
