#include "storage/catalog_loading.h"

namespace mireudam::storage {
namespace {

const json::StructReader<Template>& template_reader() {
  static const auto reader = json::StructReader<Template>("Template").required("id", &Template::id);
  return reader;
}

}  // namespace

// The catalog files are not built into the program yet: every catalog starts empty, and the
// lookups give their fallbacks.

YearMap<std::vector<SectionDef>> load_sections(const std::filesystem::path&) { return {}; }

YearMap<std::shared_ptr<const LintRuleSet>> load_forbidden_rules(const std::filesystem::path&) {
  return {};
}

YearMap<Taxonomy> load_taxonomy(const std::filesystem::path&) { return {}; }

YearMap<InterviewSet> load_interview_sets(const std::filesystem::path&) { return {}; }

YearMap<std::shared_ptr<const CheckRules>> load_check_rules(const std::filesystem::path&) {
  return {};
}

YearMap<std::vector<Template>> builtin_templates() { return {}; }

std::shared_ptr<const CheckRules> builtin_check_rules_for_year(SchoolYear) {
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
