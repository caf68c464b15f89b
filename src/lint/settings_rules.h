// The two lint rules built from the teacher's settings: "school-name" (an error) from the school
// name's variants and "extra-term" (a warning) from the extra terms. Their patterns are the terms,
// escaped, joined by "|" in list order, case-sensitive. Compiled patterns are kept per exact term
// list, so linting sentence by sentence does not compile them again. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lint/lint_pattern.h"
#include "lint/lint_rules.h"

namespace mireudam::lint {

inline constexpr std::string_view kSchoolNameRuleId = "school-name";
inline constexpr std::string_view kExtraTermRuleId = "extra-term";

struct TermRule {
  LintRule rule;
  LintPattern regex;
};

enum class TermRuleKind { kSchoolName, kExtraTerm };

// None when `terms` is empty or its pattern cannot be compiled.
std::optional<TermRule> build_term_rule(TermRuleKind kind, const std::vector<std::string>& terms);

}  // namespace mireudam::lint
