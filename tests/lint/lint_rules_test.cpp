/*
 * Feeds small JSON rule files to the reader and checks either the parsed rule or the kind, text
 * and position of the error, then checks the JSON written for issues and results. Most inputs come
 * from one helper that completes a minimal valid rule, so a case differs from a good file by the
 * fragment it adds. The remaining cases spell out the whole file because they change or drop a key
 * the helper supplies. The writer tests compare key order as well as values.
 */
#include "lint/lint_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_write.h"

namespace mireudam::lint {
namespace {

// A rule file with one rule whose remaining keys are `extra` (a JSON fragment after "source").
std::string rule_file(const std::string& extra) {
  // The fragment is pasted straight after the value of "source", so a non-empty one must bring its
  // own leading comma. An empty string gives the smallest rule the reader accepts. The fragment
  // stays inside the rule object, which is why top-level faults can't be built with this helper.
  return R"({"schemaVersion": 1, "schoolYear": 2026, "rules": [{"id": "r", "category": "c",
    "pattern": "p", "severity": "warn", "source": "s")" +
         extra + "}]}";
}

TEST(LintRulesTest, ReadsOptionalKeysInThreeStates) {
  // The text starts with a UTF-8 byte-order mark, so this read also proves that the mark is
  // skipped before parsing. The unknown key holds a nested null, which must be passed over without
  // failing the rule.
  auto set = read_lint_rule_set("\xEF\xBB\xBF" +
                                rule_file(R"(, "ignoreCase": null, "word": false, "disabled": true,
    "sections": [], "group": 1, "filter": "not_nominal_ending", "unknown": {"a": [null]})"));
  ASSERT_TRUE(set.has_value()) << set.error().text();
  ASSERT_EQ(set->rules.size(), 1u);
  const LintRule& rule = set->rules[0];
  EXPECT_EQ(rule.severity, LintSeverity::kWarn);
  // An explicit null reads like a missing key, while an explicit false two lines down stays a set
  // value. Code that writes the rule back depends on that difference.
  EXPECT_FALSE(rule.ignore_case.has_value());
  EXPECT_EQ(rule.word, std::optional<bool>(false));
  EXPECT_EQ(rule.disabled, std::optional<bool>(true));
  // An empty list is present but empty, unlike `aliases`, which is not in the text and stays
  // unset.
  ASSERT_TRUE(rule.sections.has_value());
  EXPECT_TRUE(rule.sections->empty());
  EXPECT_FALSE(rule.aliases.has_value());
  EXPECT_EQ(rule.group, std::optional<std::uint32_t>(1));
  EXPECT_EQ(rule.filter, std::optional<LintFilter>(LintFilter::kNotNominalEnding));
}

TEST(LintRulesTest, WholeFileFailsOnAnyBadRule) {
  // The expected kind separates well-formed JSON with wrong content (kData) from broken text
  // (kSyntax) and text that ends too early (kEof). The last case keeps 40 characters, which stops
  // right after the comma behind 2026, so the parser meets the end while it still expects a key.
  // For `group`, -1 is an integer outside the range and gives "invalid value", but 1.0 is no
  // integer at all and gives "invalid type".
  struct Case {
    const char* name;
    std::string text;
    json::ErrorKind kind;
    std::string message;  // the start of the error text
  } const kCases[] = {
      {"duplicate owned key", rule_file(R"(, "note": "a", "note": "b")"), json::ErrorKind::kData,
       "duplicate field `note`"},
      {"duplicate unknown key", rule_file(R"(, "x": 1, "x": 2)"), json::ErrorKind::kData,
       "duplicate field `x`"},
      {"duplicate key inside an unknown value", rule_file(R"(, "x": [{"k": 1, "k": 1}])"),
       json::ErrorKind::kData, "duplicate field `k`"},
      {"duplicate top-level key",
       R"({"schemaVersion": 1, "schemaVersion": 1, "schoolYear": 2026, "rules": []})",
       json::ErrorKind::kData, "duplicate field `schemaVersion`"},
      {"missing source",
       R"({"schemaVersion": 1, "schoolYear": 2026, "rules": [{"id": "r", "category": "c",
         "pattern": "p", "severity": "warn"}]})",
       json::ErrorKind::kData, "missing field `source`"},
      {"missing rules", R"({"schemaVersion": 1, "schoolYear": 2026})", json::ErrorKind::kData,
       "missing field `rules`"},
      {"unknown severity",
       R"({"schemaVersion": 1, "schoolYear": 2026, "rules": [{"id": "r", "category": "c",
         "pattern": "p", "severity": "warning", "source": "s"}]})",
       json::ErrorKind::kData, "unknown variant `warning`"},
      {"severity in object form",
       R"({"schemaVersion": 1, "schoolYear": 2026, "rules": [{"id": "r", "category": "c",
         "pattern": "p", "severity": {"warn": null}, "source": "s"}]})",
       json::ErrorKind::kData, "invalid type"},
      {"unknown filter", rule_file(R"(, "filter": "nominal")"), json::ErrorKind::kData,
       "unknown variant `nominal`"},
      {"negative group", rule_file(R"(, "group": -1)"), json::ErrorKind::kData, "invalid value"},
      {"fractional group", rule_file(R"(, "group": 1.0)"), json::ErrorKind::kData, "invalid type"},
      {"text for a boolean", rule_file(R"(, "word": "true")"), json::ErrorKind::kData,
       "invalid type"},
      {"number for a text", rule_file(R"(, "note": 3)"), json::ErrorKind::kData, "invalid type"},
      {"trailing text", rule_file("") + " x", json::ErrorKind::kSyntax, "trailing characters"},
      {"cut short", rule_file("").substr(0, 40), json::ErrorKind::kEof, "EOF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto set = read_lint_rule_set(c.text);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, c.kind);
    // Only the start is compared, so the rest of the message may change freely. The full text is
    // printed when the comparison fails.
    EXPECT_TRUE(set.error().message.starts_with(c.message)) << set.error().message;
    EXPECT_TRUE(set.error().has_position());
  }
}

// The second "a" sits on the fourth line after one space: the space is column 1, the opening quote
// 2, the letter 3 and the closing quote 4. The reported column is therefore the end of the
// repeated key, counted from one, and not the start of the object that holds it.
TEST(LintRulesTest, DuplicateKeyIsReportedWhereItStands) {
  auto set = read_lint_rule_set(
      "{\"schemaVersion\": 1,\n \"schoolYear\": 2026,\n"
      " \"rules\": [], \"x\": {\"a\": 1,\n \"a\": 2}}");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(json::json_error_text(set.error()), "JSON 형식 오류(4행 4열)");
}

TEST(LintRulesTest, IssueAndResultKeysInOrder) {
  LintIssue issue{"contest", "대회·수상", LintSeverity::kError, 1,  3,
                  "대회",    "m",         std::nullopt,         "s"};
  // With no replacement the key is left out entirely instead of being written as null, which
  // leaves eight keys.
  EXPECT_EQ(json::to_compact_text(lint_issue_json(issue)),
            R"({"ruleId":"contest","category":"대회·수상","severity":"error","start":1,"end":3,)"
            R"("matched":"대회","message":"m","source":"s"})");
  issue.replacement = "r";
  // The ordered JSON type is needed here, since the plain one sorts its keys and would hide a
  // wrong order.
  const nlohmann::ordered_json with_replacement = lint_issue_json(issue);
  ASSERT_EQ(with_replacement.size(), 9u);
  auto key = with_replacement.begin();
  // Seven steps from the first key pass ruleId, category, severity, start, end, matched and
  // message, so the replacement must come next, just before source.
  std::advance(key, 7);
  EXPECT_EQ(key.key(), "replacement");

  LintIssue warn = issue;
  warn.severity = LintSeverity::kWarn;
  // Three errors against one warning make the two totals differ, so swapped counters would be
  // noticed.
  const LintResult result = make_lint_result({issue, issue, issue, warn});
  const nlohmann::ordered_json written = lint_result_json(result);
  EXPECT_EQ(written["issues"].size(), 4u);
  EXPECT_EQ(written["errors"], 3);
  EXPECT_EQ(written["warnings"], 1);
  EXPECT_EQ(written.begin().key(), "issues");
}

}  // namespace
}  // namespace mireudam::lint
