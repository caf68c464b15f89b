/*
 * Compiles one fixture file of good and bad rules and inspects both halves of the outcome: the
 * rules that were kept, with their compiled patterns, and one message for each dropped rule. A bad
 * rule costs only itself, in contrast to the reader, which fails the whole file. Further tests
 * look at how aliases join the pattern, how the kept set is written back as JSON, and how a
 * pattern that matches an empty text is recognised.
 */
#include "lint/rule_compiler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "golden_fixture.h"
#include "json/json_write.h"

namespace mireudam::lint {
namespace {

// A read failure is recorded with EXPECT because ASSERT can't be used in a function that returns a
// value. The empty compilation returned then makes the size assertions in the first two tests stop
// before anything is indexed.
LintCompilation compile_fixture() {
  auto set = read_lint_rule_set(testing::read_fixture_text("lint/compile_rules.json"));
  EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().text());
  return set ? compile_lint_rules(*set) : LintCompilation{};
}

TEST(RuleCompilerTest, DropsBadRulesWithOneMessageEachAndKeepsOrder) {
  const LintCompilation result = compile_fixture();
  std::vector<std::string> kept;
  for (const LintRule& rule : result.rules.set.rules) kept.push_back(rule.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"kept-first", "kept-aliases", "kept-last"}));
  // The compiled list runs parallel to the kept rules, so index 1 must be the same rule in both.
  ASSERT_EQ(result.rules.compiled.size(), 3u);
  EXPECT_EQ(result.rules.compiled[1].rule.id, "kept-aliases");

  ASSERT_EQ(result.dropped.size(), 9u);
  // The id consists of blanks, among them an ideographic space. It counts as empty, yet the
  // message shows it as written.
  EXPECT_EQ(result.dropped[0], "규칙 \u3000 : id가 비어 있습니다");
  EXPECT_EQ(result.dropped[1],
            "규칙 bad-exception: exceptions: 점(.)은 [.] 또는 [^\\n]으로 쓰세요");
  EXPECT_EQ(result.dropped[2], "규칙 group-and-aliases: group과 aliases는 함께 쓸 수 없습니다");
  EXPECT_EQ(result.dropped[3], "규칙 group-out-of-range: group 2이(가) 패턴에 없습니다");
  EXPECT_EQ(result.dropped[4], "규칙 group-zero: group 0이(가) 패턴에 없습니다");
  EXPECT_EQ(result.dropped[5], "규칙 empty-match: 빈 글에도 맞는 패턴입니다");
  EXPECT_EQ(result.dropped[6], "규칙 empty-match-anchor: 빈 글에도 맞는 패턴입니다");
  EXPECT_TRUE(result.dropped[7].starts_with("규칙 engine-refuses: 정규식 오류: "));
  // The wording after the prefix belongs to the regex engine, so the test asks only that something
  // follows it.
  EXPECT_GT(result.dropped[7].size(), std::string("규칙 engine-refuses: 정규식 오류: ").size());
  EXPECT_TRUE(result.dropped[8].starts_with("규칙 exception-engine-refuses: 정규식 오류: "));
  // An exception that breaks the subset is reported with an "exceptions: " label, as in the second
  // message, but one that the engine refuses carries no such label.
  EXPECT_EQ(result.dropped[8].find("exceptions: "), std::string::npos);
}

TEST(RuleCompilerTest, AliasesMatchLiterallyAndAllowIsLowered) {
  const LintCompilation result = compile_fixture();
  ASSERT_EQ(result.rules.compiled.size(), 3u);
  const CompiledLintRule& aliases = result.rules.compiled[1];
  // The empty alias is skipped, since an empty alternative would match everywhere. The alias A+ is
  // escaped, and each part gets its own group so that an alternative inside the pattern can't
  // spill over.
  EXPECT_EQ(compile_rule_pattern(aliases.rule), "(?:자차)|(?:A\\+)");
  EXPECT_EQ(aliases.allow, (std::vector<std::string>{"ab", "cd"}));
  EXPECT_TRUE(aliases.regex.find("a+", 0).has_value());  // ignoreCase reaches the aliases
  // The match ignores case, so an unescaped A+ would have found "AA". Failing here proves that the
  // plus is literal.
  EXPECT_FALSE(aliases.regex.find("AA", 0).has_value());

  // With no usable alias left, the pattern comes back bare, without the wrapping group.
  LintRule only_empty = aliases.rule;
  only_empty.aliases = std::vector<std::string>{"", ""};
  EXPECT_EQ(compile_rule_pattern(only_empty), "자차");
}

TEST(RuleCompilerTest, WritesTheCompiledSetBackCanonically) {
  const LintCompilation result = compile_fixture();
  const std::string written = json::to_compact_text(lint_rule_set_json(result.rules.set));
  // Optional keys that were unset are left out, while set but empty ones stay, such as the
  // sections list and the note. The allow list keeps its original capitals here, because the
  // lowered copy lives in the compiled rule and not in the set.
  EXPECT_EQ(written,
            R"({"schemaVersion":1,"schoolYear":2026,"rules":[)"
            R"({"id":"kept-first","category":"시험","pattern":"가나","severity":"error",)"
            R"("source":"시험","ignoreCase":false,"disabled":false},)"
            R"({"id":"kept-aliases","category":"시험","pattern":"자차","aliases":["","A+"],)"
            R"("severity":"warn","source":"시험","sections":[],"allow":["Ab","CD"],)"
            R"("ignoreCase":true},)"
            R"({"id":"kept-last","category":"시험","pattern":"(출간)함","severity":"error",)"
            R"("source":"시험","note":"","group":1,"filter":"not_nominal_ending"}]})");
}

TEST(RuleCompilerTest, EmptyMatchTestOfCompiledPatterns) {
  EXPECT_TRUE(pattern_matches_empty(LintPattern::compile("a*", CaseMode::kSensitive)));
  EXPECT_TRUE(pattern_matches_empty(LintPattern::compile("$", CaseMode::kSensitive)));
  EXPECT_FALSE(pattern_matches_empty(LintPattern::compile("a", CaseMode::kSensitive)));
  // This pattern doesn't compile, so the function receives an error instead of a regex and must
  // answer false rather than try to search with it.
  EXPECT_FALSE(pattern_matches_empty(LintPattern::compile("*a", CaseMode::kSensitive)));
}

}  // namespace
}  // namespace mireudam::lint
