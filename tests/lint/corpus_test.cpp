// The built-in 2026 rules measured on sentences written the way teachers write records
// (tests/fixtures/lint/corpus-2026.json): how many forbidden sentences each rule catches, and that
// legitimate sentences close to them draw no error. The page's lint runs the same corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "golden_fixture.h"
#include "lint/lint_engine.h"
#include "lint/lint_rules.h"
#include "lint/rule_compiler.h"
#include "storage/embedded_tree.h"

namespace mireudam::lint {
namespace {

// Lints a corpus of sentences grouped by rule and measures how many forbidden ones are caught. The
// rules are compiled once; a load failure is recorded and leaves an empty set. Each sentence is
// linted without school, subject or extra terms. Near-misses may draw warnings but no errors,
// while the others are checked against the rules and severities they expect. The counts become a
// printed recall table, the issues are compared with a recorded file, and floors are applied to
// the totals and to each rule.
const CompiledLintRuleSet& builtin_rules() {
  static const CompiledLintRuleSet compiled = [] {
    const storage::BuiltinEntry* entry = storage::embedded_file("rules/forbidden-2026.json");
    if (entry == nullptr || !entry->is_file()) {
      ADD_FAILURE() << "rules/forbidden-2026.json is not built in";
      return CompiledLintRuleSet{};
    }
    auto read = read_lint_rule_set(entry->contents());
    if (!read) {
      ADD_FAILURE() << read.error().text();
      return CompiledLintRuleSet{};
    }
    return compile_lint_rules(*read).rules;
  }();
  return compiled;
}

// Counts for one corpus group. Only expectations of the group's own rule enter `positives` and
// `caught`.
struct Tally {
  std::string severity;  // the rule's severity in the sections where it was expected
  int positives = 0;
  int caught = 0;
  int near_misses = 0;
  int near_flagged = 0;  // near-misses that drew the group's rule (as a warning)
};

// The floors hold for the corpus as committed: a sentence that later fails them is a pattern
// to mend, not a sentence to drop.
constexpr double kErrorRecall = 0.95;
constexpr double kWarnRecall = 0.90;
// Applied to each rule alone, so a weak rule cannot hide behind good totals: 17 of 20 caught is
// exactly 0.85 and passes, 16 of 20 is listed as weak.
constexpr double kRuleRecall = 0.85;

TEST(LintCorpusTest, RulesCatchTeachersSentencesAndSpareTheirNearMisses) {
  const nlohmann::json doc =
      nlohmann::json::parse(testing::read_fixture_text("lint/corpus-2026.json"));
  std::map<std::string, Tally> tallies;
  // Keeps the corpus order for the table, since the map sorts by id. Each rule should have a
  // single group: a second would list it twice and add its shared tally to the totals twice.
  std::vector<std::string> order;
  std::vector<std::string> misses;
  std::vector<std::string> false_errors;
  // What the core reports on each sentence, which the page's lint must report alike.
  nlohmann::ordered_json reported = nlohmann::ordered_json::array();
  for (const auto& group : doc.at("groups")) {
    const std::string rule = group.at("rule").get<std::string>();
    order.push_back(rule);
    Tally& tally = tallies[rule];
    for (const auto& c : group.at("cases")) {
      const std::string text = c.at("text").get<std::string>();
      const std::string section = c.at("section").get<std::string>();
      const std::vector<LintIssue> issues = lint_text(text, section, builtin_rules(), {});
      // A sentence without issues still adds an empty row, and near-misses are recorded before
      // they are skipped below, so row n always belongs to sentence n of the corpus.
      nlohmann::ordered_json row = nlohmann::ordered_json::array();
      for (const LintIssue& issue : issues) {
        row.push_back({issue.rule_id, severity_name(issue.severity), issue.start, issue.end});
      }
      reported.push_back(std::move(row));
      std::map<std::string, std::set<std::string>> found;  // rule → severities reported
      for (const LintIssue& issue : issues)
        found[issue.rule_id].insert(std::string(severity_name(issue.severity)));
      if (c.value("nearMiss", false)) {
        ++tally.near_misses;
        if (found.contains(rule)) ++tally.near_flagged;
        // Looks at errors from every rule, not just the group's own; one sentence can add several
        // entries.
        for (const LintIssue& issue : issues) {
          if (issue.severity == LintSeverity::kError) {
            false_errors.push_back(rule + " | " + section + " | " + text + " ← " + issue.rule_id +
                                   " \"" + issue.matched + "\"");
          }
        }
        continue;
      }
      for (const auto& [expected_rule, severity] : c.at("expect").items()) {
        const bool own = expected_rule == rule;
        // The severity has to agree too: a warning where an error is expected is a miss. For a
        // rule that reported nothing, the subscript yields an empty set, so the test is simply
        // false.
        const bool hit = found[expected_rule].contains(severity.get<std::string>());
        if (own) {
          tally.severity = severity.get<std::string>();
          ++tally.positives;
          if (hit) ++tally.caught;
        }
        // Misses of other expected rules are printed as well, though they do not lower any recall.
        if (!hit) misses.push_back(expected_rule + " | " + section + " | " + text);
      }
    }
  }

  int error_positives = 0, error_caught = 0, warn_positives = 0, warn_caught = 0;
  std::string table = "rule                 sev    caught  near(flagged)  recall\n";
  std::vector<std::string> weak;
  for (const std::string& rule : order) {
    const Tally& t = tallies[rule];
    // A group with only near-misses has nothing to catch and counts as full recall, which also
    // avoids dividing by zero. The cast keeps the division from being done in integers.
    const double recall = t.positives == 0 ? 1.0 : double(t.caught) / t.positives;
    char row[160];
    std::snprintf(row, sizeof row, "%-20s %-6s %3d/%-3d %4d(%d)       %5.1f%%\n", rule.c_str(),
                  t.severity.c_str(), t.caught, t.positives, t.near_misses, t.near_flagged,
                  recall * 100);
    table += row;
    // A rule's counts go entirely to one side, chosen by the severity its last positive sentence
    // expected. A group without positives has an empty severity and adds zero to the warnings.
    if (t.severity == "error") {
      error_positives += t.positives;
      error_caught += t.caught;
    } else {
      warn_positives += t.positives;
      warn_caught += t.caught;
    }
    if (recall < kRuleRecall) weak.push_back(rule);
  }
  const double error_recall = error_positives == 0 ? 1.0 : double(error_caught) / error_positives;
  const double warn_recall = warn_positives == 0 ? 1.0 : double(warn_caught) / warn_positives;
  char totals[160];
  std::snprintf(totals, sizeof totals, "error rules %d/%d %.1f%%, warn rules %d/%d %.1f%%\n",
                error_caught, error_positives, error_recall * 100, warn_caught, warn_positives,
                warn_recall * 100);
  table += totals;
  std::printf("%s", table.c_str());
  for (const std::string& miss : misses) std::printf("missed: %s\n", miss.c_str());

  // MIREUDAM_WRITE_CORPUS_ISSUES=1 rewrites the file after a change of the rules or the corpus.
  const std::string issues_file = std::string(MIREUDAM_FIXTURES) + "/lint/corpus-2026-issues.json";
  // Setting the variable to any value, even an empty one, triggers the rewrite. The stream closes
  // at the end of this block, so the comparison below reads the new file. Each sentence gets its
  // own line, which keeps differences readable.
  if (std::getenv("MIREUDAM_WRITE_CORPUS_ISSUES") != nullptr) {
    std::ofstream out(issues_file, std::ios::binary);
    out << "[\n";
    for (std::size_t i = 0; i < reported.size(); ++i)
      out << "  " << reported[i].dump() << (i + 1 < reported.size() ? ",\n" : "\n");
    out << "]\n";
  }
  EXPECT_EQ(reported, nlohmann::ordered_json::parse(
                          testing::read_fixture_text("lint/corpus-2026-issues.json")))
      << "the issues drawn differ from lint/corpus-2026-issues.json";

  // These checks are not fatal, so one run shows every floor that fails. Comparing the lists with
  // empty ones makes a failure print the rules and sentences concerned.
  EXPECT_GE(error_recall, kErrorRecall);
  EXPECT_GE(warn_recall, kWarnRecall);
  EXPECT_EQ(weak, std::vector<std::string>{});
  EXPECT_EQ(false_errors, std::vector<std::string>{});
}

}  // namespace
}  // namespace mireudam::lint
