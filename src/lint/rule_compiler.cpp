#include "lint/rule_compiler.h"

#include "lint/pattern_subset.h"
#include "text/utf8.h"

namespace mireudam::lint {
namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

CaseMode case_mode(const LintRule& rule) {
  return rule.ignore_case.value_or(false) ? CaseMode::kInsensitive : CaseMode::kSensitive;
}

// The steps of compiling one rule, in their fixed order; the first failure names the problem.
Result<CompiledLintRule> compile_rule(const LintRule& rule) {
  if (text::trim_white_space(rule.id).empty()) return fail("id가 비어 있습니다");
  if (auto subset = check_regex_subset(rule.pattern); !subset) return fail(subset.error());
  const std::vector<std::string> no_texts;
  const std::vector<std::string>& exceptions = rule.exceptions.value_or(no_texts);
  for (const std::string& exception : exceptions) {
    if (auto subset = check_regex_subset(exception); !subset) {
      return fail("exceptions: " + subset.error());
    }
  }
  if (rule.aliases && !rule.aliases->empty() && rule.group) {
    return fail("group과 aliases는 함께 쓸 수 없습니다");
  }
  auto regex = LintPattern::compile(compile_rule_pattern(rule), case_mode(rule));
  if (!regex) return fail("정규식 오류: " + regex.error());
  if (regex->matches_empty()) return fail("빈 글에도 맞는 패턴입니다");
  if (rule.group && (*rule.group == 0 || *rule.group > regex->capture_groups())) {
    return fail("group " + std::to_string(*rule.group) + "이(가) 패턴에 없습니다");
  }
  std::vector<LintPattern> compiled_exceptions;
  for (const std::string& exception : exceptions) {
    auto compiled = LintPattern::compile(exception, case_mode(rule));
    if (!compiled) return fail("정규식 오류: " + compiled.error());
    compiled_exceptions.push_back(std::move(*compiled));
  }
  std::vector<std::string> allow;
  for (const std::string& text : rule.allow.value_or(no_texts)) {
    allow.push_back(rule.ignore_case.value_or(false) ? ascii_lower(text) : text);
  }
  return CompiledLintRule{rule, std::move(*regex), std::move(compiled_exceptions),
                          std::move(allow)};
}

}  // namespace

std::string compile_rule_pattern(const LintRule& rule) {
  bool any_alias = false;
  for (const std::string& alias : rule.aliases.value_or(std::vector<std::string>{})) {
    any_alias = any_alias || !alias.empty();
  }
  if (!any_alias) return rule.pattern;
  std::string out = "(?:" + rule.pattern + ")";
  for (const std::string& alias : *rule.aliases) {
    if (!alias.empty()) out += "|(?:" + escape_regex(alias) + ")";
  }
  return out;
}

LintCompilation compile_lint_rules(const LintRuleSet& set) {
  LintCompilation result;
  result.rules.set.schema_version = set.schema_version;
  result.rules.set.school_year = set.school_year;
  for (const LintRule& rule : set.rules) {
    if (rule.disabled.value_or(false)) continue;
    auto compiled = compile_rule(rule);
    if (!compiled) {
      result.dropped.push_back("규칙 " + rule.id + ": " + compiled.error());
      continue;
    }
    result.rules.set.rules.push_back(rule);
    result.rules.compiled.push_back(std::move(*compiled));
  }
  std::vector<std::pair<std::string, CaseMode>> patterns;
  for (const CompiledLintRule& compiled : result.rules.compiled) {
    patterns.emplace_back(compile_rule_pattern(compiled.rule), case_mode(compiled.rule));
  }
  result.rules.screen = PatternScreen::build(patterns);
  return result;
}

}  // namespace mireudam::lint
