#include "lint/lint_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "golden_fixture.h"
#include "json/json_write.h"
#include "lint/settings_rules.h"
#include "lint/term_lists.h"

namespace mireudam::lint {
namespace {

CompiledLintRuleSet golden_rules() {
  auto set = read_lint_rule_set(testing::golden()["rules"].dump());
  EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().text());
  if (!set) return {};
  LintCompilation compiled = compile_lint_rules(*set);
  EXPECT_TRUE(compiled.dropped.empty());
  EXPECT_EQ(compiled.rules.compiled.size(), set->rules.size());
  return std::move(compiled.rules);
}

CompiledLintRuleSet one_rule(LintRule rule) {
  LintRuleSet set{1, 2026, {std::move(rule)}};
  LintCompilation compiled = compile_lint_rules(set);
  EXPECT_TRUE(compiled.dropped.empty());
  return std::move(compiled.rules);
}

LintRule simple_rule(std::string id, std::string pattern) {
  LintRule rule;
  rule.id = std::move(id);
  rule.category = "시험";
  rule.pattern = std::move(pattern);
  rule.source = "시험";
  return rule;
}

TEST(LintEngineTest, SharedGoldenCases) {
  // Once as compiled, once without the one-pass screen (every rule searched): both must agree.
  CompiledLintRuleSet screened = golden_rules();
  ASSERT_TRUE(screened.screen.has_value());
  CompiledLintRuleSet unscreened = screened;
  unscreened.screen.reset();
  for (const CompiledLintRuleSet* rules : {&screened, &unscreened}) {
    SCOPED_TRACE(rules->screen ? "screened" : "unscreened");
    for (const auto& c : testing::golden()["cases"]) {
      SCOPED_TRACE(c["name"].get<std::string>());
      LintContext context;
      context.school_terms = school_name_variants(c["schoolName"].get<std::string>());
      context.extra_terms =
          extra_term_list(c["extraTerms"].get<std::vector<std::string>>(), context.school_terms);
      if (!c["subject"].is_null()) context.subject = c["subject"].get<std::string>();
      const std::vector<LintIssue> issues =
          lint_text(c["text"].get<std::string>(), c["section"].get<std::string>(), *rules, context);
      nlohmann::ordered_json written = nlohmann::ordered_json::array();
      for (const LintIssue& issue : issues) written.push_back(lint_issue_json(issue));
      EXPECT_EQ(json::to_compact_text(written), json::to_compact_text(c["issues"]));
    }
  }
}

// The one-rule test may pass over a text only where the lint reports nothing of that rule.
TEST(LintEngineTest, MayReportRuleRulesOutOnlyTextsWithoutAMatch) {
  const CompiledLintRuleSet golden = golden_rules();
  for (const auto& c : testing::golden()["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string text = c["text"].get<std::string>();
    for (const LintIssue& issue : lint_text(text, c["section"].get<std::string>(), golden, {})) {
      EXPECT_TRUE(may_report_rule(text, issue.rule_id, golden)) << issue.rule_id;
    }
  }

  // Line ends are read as the lint reads them: CR starts a line for "^".
  const CompiledLintRuleSet line_start = one_rule(simple_rule("line-start", "^시작"));
  struct Case {
    const char* text;
    bool reported;
  };
  const Case kCases[] = {
      {"끝\r시작", true}, {"끝\u2028시작", true}, {"끝 시작", false}, {"", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lint_text(c.text, "behavior", line_start, {}).size(), c.reported ? 1u : 0u);
    EXPECT_EQ(may_report_rule(c.text, "line-start", line_start), c.reported);
    EXPECT_FALSE(may_report_rule(c.text, "other", line_start));
  }
  EXPECT_TRUE(may_report_rule("끝", std::string(kSchoolNameRuleId), line_start));
}

TEST(LintEngineTest, NeverFailsOnInvalidText) {
  const CompiledLintRuleSet rules = golden_rules();
  LintContext context;
  context.school_terms = school_name_variants("서울고등학교");
  // Invalid bytes read as U+FFFD, one code point each, before the offsets are counted.
  const std::vector<LintIssue> issues =
      lint_text("\xFF\xC0\r\n서울고\xE0는 과학대회", "behavior", rules, context);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].rule_id, "school-name");
  EXPECT_EQ(issues[0].start, 3u);
  EXPECT_EQ(issues[1].rule_id, "contest");
  EXPECT_EQ(issues[1].matched, "과학대회");
  EXPECT_EQ(issues[1].start, 9u);
  EXPECT_TRUE(lint_text("", "behavior", rules, context).empty());
  EXPECT_TRUE(lint_text("서울고는", "behavior", CompiledLintRuleSet{}, LintContext{}).empty());
}

TEST(LintEngineTest, SettingsRulesFollowEachCallsTerms) {
  const CompiledLintRuleSet none;
  LintContext first;
  first.extra_terms = {"가나"};
  LintContext second;
  second.extra_terms = {"다라"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto a = lint_text("가나 다라", "club", none, first);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].matched, "가나");
    const auto b = lint_text("가나 다라", "club", none, second);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].matched, "다라");
  }
  LintContext special;
  special.extra_terms = {"C++", "a.b"};  // matched as literal text
  const auto issues = lint_text("C++ axb a.b", "club", none, special);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].matched, "C++");
  EXPECT_EQ(issues[1].matched, "a.b");
}

TEST(LintEngineTest, RejectedHitRetriesOneCodePointLater) {
  // "가가나" is rejected (a letter touches it); the overlapping "가나" one syllable on is taken.
  LintRule rule = simple_rule("overlap", "가+나");
  rule.word = true;
  const auto issues = lint_text("x가가나 가나", "club", one_rule(rule), LintContext{});
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].start, 2u);
  EXPECT_EQ(issues[1].start, 5u);

  // The retry searches the whole text again, so `^` does not match in the middle of a line.
  LintRule anchored = simple_rule("line-start", "^가가");
  anchored.allow = std::vector<std::string>{"가가"};
  EXPECT_TRUE(lint_text("가가가", "club", one_rule(anchored), LintContext{}).empty());
}

TEST(LintEngineTest, RefusedSentenceRunsMatchTheSearchFromEveryStart) {
  // The sentence-ending rule passes over a refused run in one step; the same pattern wrapped in a
  // group takes the plain path that searches again one character on. Both must agree.
  // The second pattern lets quotes and line ends into the run.
  for (const char* pattern : {"[가-힣]+(?:[.]|$)", "[가-힣\"「」\\n]+(?:[.]|$)"}) {
    SCOPED_TRACE(pattern);
    LintRule ending = simple_rule("ending", pattern);
    ending.severity = LintSeverity::kWarn;
    ending.filter = LintFilter::kNotNominalEnding;
    LintRule plain = ending;
    plain.pattern = "(?:" + ending.pattern + ")";
    const CompiledLintRuleSet fast = one_rule(ending);
    const CompiledLintRuleSet slow = one_rule(plain);
    ASSERT_TRUE(fast.compiled[0].run_split.has_value());
    ASSERT_FALSE(slow.compiled[0].run_split.has_value());
    for (const char* text :
         {"토론에 참여함.", "토론에 참여했다.", "삶.", "「참여했다.」", "그가 \"참여했다.",
          "그가 '참여했다.", "“참여했다.” 라고 함.", "참여했다.’", "「인용」 참여했다.",
          "\"인용\n참여했다.", "」「참여했다.", "참여했\"다.", "참\"여했다. 함. 했다",
          "가나다라함\n마바했다", "ab가나함.cd했다.", "했다함했다.", "「가나」다라했다."}) {
      SCOPED_TRACE(text);
      const auto expected = lint_text(text, "club", slow, LintContext{});
      const auto issues = lint_text(text, "club", fast, LintContext{});
      ASSERT_EQ(issues.size(), expected.size());
      for (std::size_t i = 0; i < issues.size(); ++i) {
        EXPECT_EQ(issues[i].start, expected[i].start);
        EXPECT_EQ(issues[i].end, expected[i].end);
      }
    }
  }

  // A run of 200,000 syllables that ends in a nominal form gives no hit; a non-nominal one, one.
  LintRule ending = simple_rule("ending", "[가-힣]+(?:[.]|$)");
  ending.filter = LintFilter::kNotNominalEnding;
  const CompiledLintRuleSet fast = one_rule(ending);
  std::string run;
  for (int i = 0; i < 200000; ++i) run += "가";
  EXPECT_TRUE(lint_text(run + "함", "club", fast, LintContext{}).empty());
  EXPECT_EQ(lint_text(run + "했다", "club", fast, LintContext{}).size(), 1u);
}

TEST(LintEngineTest, NestedDropByRankThenOrder) {
  // c (warn, rule 2) lies in b (warn, rule 1), which lies in a (error, rule 0): b and c go.
  LintRuleSet set{
      1,
      2026,
      {simple_rule("a", "가나다라"), simple_rule("b", "나다라"), simple_rule("c", "다라")}};
  set.rules[1].severity = LintSeverity::kWarn;
  set.rules[2].severity = LintSeverity::kWarn;
  const LintCompilation compiled = compile_lint_rules(set);
  const auto issues = lint_text("가나다라", "club", compiled.rules, LintContext{});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].rule_id, "a");

  // An earlier warn rule inside a later warn rule's longer span stays; merely overlapping spans
  // both stay.
  LintRuleSet overlap{
      1,
      2026,
      {simple_rule("short", "나다"), simple_rule("long", "가나다"), simple_rule("cross", "다라")}};
  for (LintRule& rule : overlap.rules) rule.severity = LintSeverity::kWarn;
  const auto kept = lint_text("가나다라", "club", compile_lint_rules(overlap).rules, {});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].rule_id, "long");
  EXPECT_EQ(kept[1].rule_id, "short");
  EXPECT_EQ(kept[2].rule_id, "cross");
}

TEST(LintEngineTest, PathologicalPatternStaysLinear) {
  const CompiledLintRuleSet rules = one_rule(simple_rule("slow", "(a|aa)+b"));
  const std::string text(20000, 'a');
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(lint_text(text, "club", rules, LintContext{}).empty());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // A backtracking engine would not end on this text in a lifetime; a linear one takes
  // milliseconds. The bound only tells the two apart, so a loaded machine cannot fail it.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
}  // namespace mireudam::lint
