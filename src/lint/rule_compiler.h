// Turns one school year's rule set into the form the lint engine runs. A rule that cannot be used
// (blank id, a pattern or exception outside the shared subset, `group` beside aliases, a group the
// pattern lacks, an expression the engine refuses or one that matches the empty text) is dropped
// with one message; the rest stays in force, so no rule can make the whole set fail.
// A compiled set is immutable once built and may be read by any number of threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lint/lint_pattern.h"
#include "lint/lint_rules.h"

namespace mireudam::lint {

struct CompiledLintRule {
  LintRule rule;                        // as read
  LintPattern regex;                    // the pattern with its aliases
  std::vector<LintPattern> exceptions;  // in the rule's order
  std::vector<std::string> allow;       // lower-cased in ASCII when the rule ignores case
  // For a filtered rule shaped "[class]+" followed by one group (or nothing): the same pattern
  // with the "[class]+" run captured as group 1. Its matches are those of `regex`; the end of the
  // run lets the engine pass over the starts inside a refused hit that would be refused alike.
  std::optional<LintPattern> run_split;
};

struct CompiledLintRuleSet {
  LintRuleSet set;                         // the rules that compiled, in input order
  std::vector<CompiledLintRule> compiled;  // the same rules, in the same order
  // Which of `compiled` match a text at all, in one pass; none: search every rule.
  std::optional<PatternScreen> screen;
};

struct LintCompilation {
  CompiledLintRuleSet rules;
  // One "규칙 {id}: {problem}" per dropped rule, in rule order; disabled rules give none.
  std::vector<std::string> dropped;
};

// The text that is compiled for a rule: the pattern alone, or, when the rule has at least one
// non-empty alias, "(?:pattern)" followed by "|(?:alias)" for each non-empty alias, escaped so
// that it matches literally.
std::string compile_rule_pattern(const LintRule& rule);

LintCompilation compile_lint_rules(const LintRuleSet& set);

}  // namespace mireudam::lint
