/*
 * Compiles each enabled rule of a set and collects a message for each one that fails.
 * compile_lint_rules passes a rule to compile_rule, which checks the subset before it compiles,
 * and then builds one screen over the rules that passed. compile_rule_pattern supplies the text
 * for both the rule's own expression and the screen, and case_mode the matching mode, so the two
 * agree on what a rule matches. compile_run_split adds an optional second form, and failing to
 * build it does not drop the rule.
 */
#include "lint/rule_compiler.h"

#include "lint/pattern_subset.h"
#include "text/utf8.h"

namespace mireudam::lint {
namespace {

// Changes A to Z alone, so Korean and other multi-byte text keeps its bytes and the length stays
// the same.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

CaseMode case_mode(const LintRule& rule) {
  return rule.ignore_case.value_or(false) ? CaseMode::kInsensitive : CaseMode::kSensitive;
}

// The end of the bracket class that opens `pattern` at 0 (the position after its "]"), or none
// when the class holds a nested "[" or does not close.
std::optional<std::size_t> class_end(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '[') return std::nullopt;
  std::size_t i = 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') {
    if (pattern[i] == '[') return std::nullopt;
    // An escape is stepped over as a pair, so "\]" does not close the class. A trailing backslash
    // can carry i past the end, which the check below catches.
    i += pattern[i] == '\\' ? 2 : 1;
  }
  if (i >= pattern.size()) return std::nullopt;
  return i + 1;
}

// Whether `rest` is one parenthesised group that closes at its last character.
bool is_one_group(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '(' || rest.back() != ')') return false;
  std::size_t depth = 0;
  bool in_class = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      in_class = c != ']';
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The first return to depth 0 decides: "(a)(b)" gets there at its third character, not its
      // last, and is refused. depth cannot drop below zero, because the text starts with "(".
      if (--depth == 0) return i + 1 == rest.size();
    }
  }
  return false;
}

// "([class]+)rest" for a rule of the shape "[class]+rest" whose rest is empty or one group, with
// no aliases and no reported group; none for any other rule.
std::optional<LintPattern> compile_run_split(const LintRule& rule, CaseMode mode) {
  // The comparison shuts out rules with aliases, whose compiled text differs from the pattern. A
  // reported group is shut out because the added parentheses would shift its number by one.
  if (!rule.filter || rule.group || compile_rule_pattern(rule) != rule.pattern) return std::nullopt;
  const std::string_view pattern = rule.pattern;
  const std::optional<std::size_t> end = class_end(pattern);
  // For "[ab]+(c)" class_end gives 4, the position of "+", and the rest is "(c)". A lazy
  // "[ab]+?(c)" leaves "?(c)", which is not one group and gives none.
  if (!end || *end >= pattern.size() || pattern[*end] != '+') return std::nullopt;
  const std::string_view rest = pattern.substr(*end + 1);
  if (!rest.empty() && !is_one_group(rest)) return std::nullopt;
  std::string split = "(";
  split.append(pattern.substr(0, *end + 1));
  split += ')';
  split.append(rest);
  auto compiled = LintPattern::compile(split, mode);
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

// The steps of compiling one rule, in their fixed order; the first failure names the problem.
Result<CompiledLintRule> compile_rule(const LintRule& rule) {
  if (text::trim_white_space(rule.id).empty()) return fail("id가 비어 있습니다");
  if (auto subset = check_regex_subset(rule.pattern); !subset) return fail(subset.error());
  const std::vector<std::string> no_texts;
  // value_or returns a temporary, and binding it to a const reference keeps it alive until the
  // function ends.
  const std::vector<std::string>& exceptions = rule.exceptions.value_or(no_texts);
  for (const std::string& exception : exceptions) {
    if (auto subset = check_regex_subset(exception); !subset) {
      return fail("exceptions: " + subset.error());
    }
  }
  // An alias is added as a branch without a capture, so a hit through it would leave the reported
  // group unset.
  if (rule.aliases && !rule.aliases->empty() && rule.group) {
    return fail("group과 aliases는 함께 쓸 수 없습니다");
  }
  auto regex = LintPattern::compile(compile_rule_pattern(rule), case_mode(rule));
  if (!regex) return fail("정규식 오류: " + regex.error());
  // An expression such as a* can match nothing at all and would hit at every position.
  if (regex->matches_empty()) return fail("빈 글에도 맞는 패턴입니다");
  // Groups are numbered from 1: with (a)(b), 1 and 2 pass while 0 and 3 drop the rule.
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
  return CompiledLintRule{rule, std::move(*regex), std::move(compiled_exceptions), std::move(allow),
                          compile_run_split(rule, case_mode(rule))};
}

}  // namespace

// Pattern "a|b" with aliases "c.d" and "" gives "(?:a|b)|(?:c\.d)". With no usable alias the
// pattern comes back unchanged, which compile_run_split relies on.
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
    // Skipped before compiling, so a disabled rule is never reported, even when its pattern is
    // broken.
    if (rule.disabled.value_or(false)) continue;
    auto compiled = compile_rule(rule);
    if (!compiled) {
      result.dropped.push_back("규칙 " + rule.id + ": " + compiled.error());
      continue;
    }
    // Both lists grow together, so the same index names the same rule in each.
    result.rules.set.rules.push_back(rule);
    result.rules.compiled.push_back(std::move(*compiled));
  }
  std::vector<std::pair<std::string, CaseMode>> patterns;
  // Built from the compiled rules in their order, so pattern k of the screen belongs to
  // compiled[k].
  for (const CompiledLintRule& compiled : result.rules.compiled) {
    patterns.emplace_back(compile_rule_pattern(compiled.rule), case_mode(compiled.rule));
  }
  result.rules.screen = PatternScreen::build(patterns);
  return result;
}

}  // namespace mireudam::lint
