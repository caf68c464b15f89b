// The forbidden-expression rule file `forbidden-<year>.json` and the lint issues the page shows.
//
// File format: one JSON object {schemaVersion, schoolYear, rules}; each rule an object whose
// required keys are id, category, pattern, severity and source, every other key optional (null
// reads as absent). Keys the format does not name are ignored at every level; a key given twice
// in any object, a missing required key or a value of the wrong type makes the whole file
// unreadable. Writing puts the keys in declaration order and leaves absent keys out; a boolean
// read as false is written back as false.
//
// Value types; the reader and writers are pure functions, any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"

namespace mireudam::lint {

enum class LintSeverity { kError, kWarn };
enum class LintFilter { kNotNominalEnding };

// "error" / "warn"; "not_nominal_ending".
std::string_view severity_name(LintSeverity severity);
std::string_view filter_name(LintFilter filter);

// One rule as read. The optional booleans keep three states (absent, true, false) so that a rule
// is written back with exactly the keys it was read with; absent and false behave alike.
struct LintRule {
  std::string id;
  std::string category;
  std::string pattern;
  std::optional<std::vector<std::string>> aliases;
  LintSeverity severity = LintSeverity::kError;
  std::optional<std::string> replacement;
  std::string source;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> sections;  // an empty list applies to no section
  std::optional<std::vector<std::string>> subjects_allowed;
  std::optional<std::vector<std::string>> exceptions;
  std::optional<std::vector<std::string>> allow;
  std::optional<bool> ignore_case;
  std::optional<bool> word;
  std::optional<std::uint32_t> group;
  std::optional<LintFilter> filter;
  std::optional<bool> disabled;

  bool operator==(const LintRule&) const = default;
};

struct LintRuleSet {
  std::uint32_t schema_version = 0;
  std::uint32_t school_year = 0;
  std::vector<LintRule> rules;  // rule order breaks ties between equal hits

  bool operator==(const LintRuleSet&) const = default;
};

// One finding. Offsets count code points of the text after its line ends were normalised;
// `matched` is that text from start to end.
struct LintIssue {
  std::string rule_id;
  std::string category;
  LintSeverity severity = LintSeverity::kError;  // after the subject exemption
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string matched;
  std::string message;
  std::optional<std::string> replacement;
  std::string source;

  bool operator==(const LintIssue&) const = default;
};

// The answer of a lint: the issues and how many of them are errors and warnings.
struct LintResult {
  std::vector<LintIssue> issues;
  std::uint32_t errors = 0;    // saturates at 4294967295
  std::uint32_t warnings = 0;  // saturates at 4294967295
};

LintResult make_lint_result(std::vector<LintIssue> issues);

// Reads a whole rule file (a leading byte-order mark is accepted). On failure nothing of the file
// is used; the error carries the kind, line and column (`json::json_error_text`).
json::ReadResult<LintRuleSet> read_lint_rule_set(std::string_view text);

nlohmann::ordered_json lint_rule_json(const LintRule& rule);
nlohmann::ordered_json lint_rule_set_json(const LintRuleSet& set);
// Eight keys, or nine with `replacement` between `message` and `source`.
nlohmann::ordered_json lint_issue_json(const LintIssue& issue);
nlohmann::ordered_json lint_result_json(const LintResult& result);

}  // namespace mireudam::lint
