// The load steps of the reference catalogs, in the order the store's load calls them. None of
// them fails: a catalog that cannot be read is logged by its loader and the built-in one (or
// nothing) takes its place. The sections, card lists, interview sets and check rules are the
// built-in ones (the teacher's override files are not read yet); the forbidden-expression rules
// and the templates are empty until they are built in. Called once, by the load, on one thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "storage/catalog_years.h"
#include "util/json_read.h"

namespace mireudam::storage {

YearMap<std::vector<SectionDef>> load_sections(const std::filesystem::path& data_dir);
YearMap<std::shared_ptr<const LintRuleSet>> load_forbidden_rules(
    const std::filesystem::path& data_dir);
YearMap<Taxonomy> load_taxonomy(const std::filesystem::path& data_dir);
YearMap<InterviewSet> load_interview_sets(const std::filesystem::path& data_dir);
YearMap<std::shared_ptr<const CheckRules>> load_check_rules(const std::filesystem::path& data_dir);

// The built-in templates, one list per school year, years ascending.
YearMap<std::vector<Template>> builtin_templates();

// Reads one template file (its byte-order mark already dropped).
json::ReadResult<Template> parse_template(std::string_view text);

}  // namespace mireudam::storage
