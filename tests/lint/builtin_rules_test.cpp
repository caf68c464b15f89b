// The built-in 2026 forbidden-expression rules, read from the program's own file tree, compiled,
// and run over example sentences (tests/fixtures/lint/forbidden_2026_cases.json).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "golden_fixture.h"
#include "lint/lint_engine.h"
#include "lint/lint_pattern.h"
#include "lint/lint_rules.h"
#include "lint/rule_compiler.h"
#include "storage/embedded_tree.h"

namespace mireudam::lint {
namespace {

// Parses the embedded rule file once and compiles it once, then checks it in layers. The first
// tests compare the parsed rules with written-out values: the whole list by id, category and
// severity, then the brands and a few chosen rules in detail. A later test compiles the set and
// requires that nothing is dropped. The last one lints example sentences against the compiled set
// and requires that every rule both fires and stays silent somewhere. A file that fails to load
// yields an empty set, so the later checks fail on missing rules too.
constexpr std::string_view kRuleFile = "rules/forbidden-2026.json";

// The lambda returns a value, so it records problems with ADD_FAILURE, since the ASSERT macros
// work only in functions returning void. It runs once per process, so a load failure is reported
// under whichever test calls first, and later callers just get the empty set. The reference and
// pointers into the set stay valid across tests.
const LintRuleSet& builtin_set() {
  static const LintRuleSet set = [] {
    const storage::BuiltinEntry* entry = storage::embedded_file(kRuleFile);
    if (entry == nullptr || !entry->is_file()) {
      ADD_FAILURE() << kRuleFile << " is not built in";
      return LintRuleSet{};
    }
    auto read = read_lint_rule_set(entry->contents());
    if (!read) {
      ADD_FAILURE() << read.error().text();
      return LintRuleSet{};
    }
    return *read;
  }();
  return set;
}

// Keeps only the compiled rules and discards the list of dropped ones, so a rule lost here would
// go unnoticed without CompilesEveryRule, which looks at that list.
const CompiledLintRuleSet& compiled_set() {
  static const CompiledLintRuleSet compiled = compile_lint_rules(builtin_set()).rules;
  return compiled;
}

// Returns a pointer into the static set, or null for an unknown id. The search is linear and takes
// the first match, so a repeated id would hide the later rule.
const LintRule* find_rule(std::string_view id) {
  for (const LintRule& rule : builtin_set().rules) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

TEST(BuiltinRulesTest, ReadsFiftyRulesInTheirFixedOrder) {
  struct Row {
    const char* id;
    const char* category;
    LintSeverity severity;
  };
  constexpr LintSeverity E = LintSeverity::kError;
  constexpr LintSeverity W = LintSeverity::kWarn;
  // Rows are compared with the file by index, so a new rule needs its row at the same position.
  // The order also affects results: of two nested hits with equal severity, the inner one is
  // dropped only if its rule comes later.
  const std::vector<Row> expected = {
      {"lang-test-code", "공인어학시험", E},
      {"lang-test-ko", "공인어학시험", E},
      {"contest", "대회·수상", E},
      {"contest-sports", "대회·수상", W},
      {"award", "대회·수상", E},
      {"rank", "대회·수상", W},
      {"outside-award", "교외상", E},
      {"cert-test", "인증시험", E},
      {"mock-exam", "모의고사 성적", E},
      {"paper", "논문·출간·특허", E},
      {"publish", "논문·출간·특허", E},
      {"patent", "논문·출간·특허", E},
      {"small-paper", "소논문", E},
      {"overseas", "해외 활동", E},
      {"parent-status", "부모 지위", E},
      {"scholarship", "장학", E},
      {"univ-name", "대학·기관·상호", E},
      {"univ-short", "대학·기관·상호", E},
      {"academy", "대학·기관·상호", E},
      {"lecturer", "대학·기관·상호", W},
      {"license", "자격증", E},
      {"mooc", "MOOC·방과후", E},
      {"afterschool", "MOOC·방과후", E},
      {"afterschool-spaced", "MOOC·방과후", W},
      {"afterschool-bare", "MOOC·방과후", W},
      {"youth-org", "청소년단체", W},
      {"brand-youtube", "브랜드·플랫폼", W},
      {"brand-chatgpt", "브랜드·플랫폼", W},
      {"brand-python", "브랜드·플랫폼", W},
      {"brand-excel", "브랜드·플랫폼", W},
      {"brand-photoshop", "브랜드·플랫폼", W},
      {"brand-powerpoint", "브랜드·플랫폼", W},
      {"brand-kakaotalk", "브랜드·플랫폼", W},
      {"brand-instagram", "브랜드·플랫폼", W},
      {"brand-facebook", "브랜드·플랫폼", W},
      {"brand-tiktok", "브랜드·플랫폼", W},
      {"brand-naver", "브랜드·플랫폼", W},
      {"brand-arduino", "브랜드·플랫폼", W},
      {"brand-canva", "브랜드·플랫폼", W},
      {"brand-padlet", "브랜드·플랫폼", W},
      {"style-special", "문체", W},
      {"style-numbering", "문체", W},
      {"style-hanja", "문체", W},
      {"style-english", "문체", W},
      {"style-ending", "종결 어미", W},
      {"style-subject", "주어·1인칭", W},
      {"style-first-person", "주어·1인칭", W},
      {"sensitive", "민감 정보", E},
      {"sensitive-family", "민감 정보", E},
      {"sensitive-health", "민감 정보", W},
  };
  const LintRuleSet& set = builtin_set();
  EXPECT_EQ(set.schema_version, 1u);
  EXPECT_EQ(set.school_year, 2026u);
  // Fatal, because the loop below indexes both lists with the same i and a shorter rule list would
  // be read past its end.
  ASSERT_EQ(set.rules.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(set.rules[i].id, expected[i].id);
    EXPECT_EQ(set.rules[i].category, expected[i].category);
    EXPECT_EQ(set.rules[i].severity, expected[i].severity);
    EXPECT_TRUE(set.rules[i].note.has_value());
    // Each rule has to say where it comes from: either the 2026 guideline text or a "관행:"
    // (customary practice) entry.
    const std::string& source = set.rules[i].source;
    EXPECT_TRUE(source.starts_with("2026 기재요령") || source.starts_with("관행:")) << source;
  }

  std::map<std::string, int> keys;
  for (const LintRule& rule : set.rules) {
    // Adds 0 or 1 for whether the key is written, whatever its value. The subscript creates the
    // entry even when 0 is added, which is why "disabled" appears in the expected map with a count
    // of 0.
    keys["word"] += rule.word.has_value();
    keys["ignoreCase"] += rule.ignore_case.has_value();
    keys["exceptions"] += rule.exceptions.has_value();
    keys["aliases"] += rule.aliases.has_value();
    keys["replacement"] += rule.replacement.has_value();
    keys["group"] += rule.group.has_value();
    keys["sections"] += rule.sections.has_value();
    keys["subjectsAllowed"] += rule.subjects_allowed.has_value();
    keys["allow"] += rule.allow.has_value();
    keys["filter"] += rule.filter.has_value();
    keys["disabled"] += rule.disabled.has_value();
    // Every boolean that is written is true, and every group is the first one.
    EXPECT_NE(rule.word, std::optional<bool>(false)) << rule.id;
    // An absent key differs from a held false and passes, as does true; only a written false
    // fails.
    EXPECT_NE(rule.ignore_case, std::optional<bool>(false)) << rule.id;
    if (rule.group) {
      EXPECT_EQ(*rule.group, 1u) << rule.id;
    }
  }
  // `publish` and `lang-test-ko` carry exceptions too: another author's published book is not
  // the student's, and the futurist Toffler is not the language test.
  EXPECT_EQ(keys, (std::map<std::string, int>{{"word", 23},
                                              {"ignoreCase", 18},
                                              {"exceptions", 16},
                                              {"aliases", 14},
                                              {"replacement", 14},
                                              {"group", 5},
                                              {"sections", 3},
                                              {"subjectsAllowed", 1},
                                              {"allow", 1},
                                              {"filter", 1},
                                              {"disabled", 0}}));
}

TEST(BuiltinRulesTest, BrandRulesCarryTheirLatinSpellingAndGeneralWording) {
  // Each row is the rule id, then the Latin spelling expected as the only alias, then the general
  // wording expected as the replacement.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> brands = {
      {"brand-youtube", {"YouTube", "동영상 플랫폼"}},
      {"brand-chatgpt", {"ChatGPT", "생성형 인공지능"}},
      {"brand-python", {"Python", "프로그래밍 언어"}},
      {"brand-excel", {"Excel", "스프레드시트"}},
      {"brand-photoshop", {"Photoshop", "이미지 편집 프로그램"}},
      {"brand-powerpoint", {"PowerPoint", "프레젠테이션 프로그램"}},
      {"brand-kakaotalk", {"KakaoTalk", "메신저"}},
      {"brand-instagram", {"Instagram", "SNS"}},
      {"brand-facebook", {"Facebook", "SNS"}},
      {"brand-tiktok", {"TikTok", "짧은 동영상 플랫폼"}},
      {"brand-naver", {"NAVER", "포털 사이트"}},
      {"brand-arduino", {"Arduino", "마이크로컨트롤러 보드"}},
      {"brand-canva", {"Canva", "디자인 도구"}},
      {"brand-padlet", {"Padlet", "온라인 게시판"}},
  };
  for (const auto& [id, spelling] : brands) {
    SCOPED_TRACE(id);
    const LintRule* rule = find_rule(id);
    ASSERT_NE(rule, nullptr);
    // Comparing an optional with a plain value also tests presence: an empty optional is unequal
    // to any vector or string.
    EXPECT_EQ(rule->aliases, std::vector<std::string>{spelling.first});
    EXPECT_EQ(rule->replacement, spelling.second);
    EXPECT_EQ(rule->note, "상호명 대신 일반 명칭으로 쓰세요.");
    EXPECT_EQ(rule->ignore_case, true);
    EXPECT_EQ(rule->word, true);
    // Checked in both directions: brand-canva must have exceptions and the other brands must not.
    // 캔바스 (canvas) is an ordinary word that begins with the Korean form of that brand name.
    EXPECT_EQ(rule->exceptions.has_value(), id == "brand-canva");
  }
  EXPECT_EQ(find_rule("brand-canva")->exceptions, std::vector<std::string>{"캔바스"});
  EXPECT_EQ(find_rule("brand-youtube")->pattern, "유튜브|유투브");
}

TEST(BuiltinRulesTest, TellingRowsKeepTheirGivenValues) {
  const LintRule* lang = find_rule("lang-test-code");
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(lang->pattern,
            "TOEIC|TOEFL|TEPS|IELTS|OPIc|G-TELP|HSK|JPT|JLPT|DELF|DALF|TestDaF|DSH|DSD|ZD|TORFL|"
            "DELE");
  EXPECT_EQ(lang->note, "공인어학시험 참여 사실·성적·수상은 어떤 항목에도 쓸 수 없습니다.");

  const LintRule* contest = find_rule("contest");
  ASSERT_NE(contest, nullptr);
  // The leading class draws the name before 대회 into the match, so 과학대회 is matched whole and not
  // just as 대회. The exceptions cover sports days and 대회의실, a conference room, which merely
  // contains the same two syllables.
  EXPECT_EQ(contest->pattern, "[가-힣A-Za-z0-9]*대회|올림피아드|공모전");
  EXPECT_EQ(contest->exceptions, (std::vector<std::string>{"체육[ ]?대회", "대회의실"}));
  // The same expression as the first exception of "contest": what the error rule lets pass is
  // picked up here as a warning. Change the two together, or sports days fall under both rules or
  // neither.
  EXPECT_EQ(find_rule("contest-sports")->pattern, "체육[ ]?대회");

  const LintRule* publish = find_rule("publish");
  ASSERT_NE(publish, nullptr);
  // Group 1 holds the noun alone. On 출판했 the whole match is 출판했 and the group is 출판; the ending is
  // needed for a match, so a bare 출판 does not match.
  EXPECT_EQ(publish->pattern, "(출간|출판)(?:한|함|하여|했|하였|됨|되어|된|[ ]?사실)");
  EXPECT_EQ(publish->group, 1u);

  EXPECT_EQ(find_rule("small-paper")->pattern, "소논문|연구[ ]?보고서");
  EXPECT_EQ(find_rule("small-paper")->subjects_allowed,
            (std::vector<std::string>{"수학과제 탐구", "사회문제 탐구", "융합과학 탐구",
                                      "과학과제 연구", "사회과제 연구", "윤리문제 탐구"}));

  const LintRule* english = find_rule("style-english");
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->pattern, "[A-Za-z][A-Za-z0-9]+");
  ASSERT_TRUE(english->allow.has_value());
  EXPECT_EQ(english->allow->size(), 56u);
  // Putting the list in a set removes repeats, so an equal size of 56 proves that no word is
  // listed twice. The first and last entries then pin the two ends without spelling out the whole
  // list.
  EXPECT_EQ(std::set<std::string>(english->allow->begin(), english->allow->end()).size(), 56u);
  EXPECT_EQ(english->allow->front(), "AI");
  EXPECT_EQ(english->allow->back(), "nm");

  const LintRule* ending = find_rule("style-ending");
  ASSERT_NE(ending, nullptr);
  // The pattern alone takes any Hangul run closed by a full stop or the end, so both 참여함. and
  // 참여했다. match it. The filter makes the distinction: the nominal 참여함. is let go and 참여했다. is
  // reported.
  EXPECT_EQ(ending->pattern, "[가-힣]+(?:[.]|$)");
  EXPECT_EQ(ending->filter, LintFilter::kNotNominalEnding);
  EXPECT_EQ(ending->note, "문장은 명사형 어미(-함, -임, -음, -됨 등)로 끝냅니다.");

  // The chat's note exclusion looks for issues of the rule "sensitive" in the behaviour section.
  const LintRule* sensitive = find_rule("sensitive");
  ASSERT_NE(sensitive, nullptr);
  EXPECT_EQ(sensitive->sections, std::vector<std::string>{"behavior"});
  // These sections do not include "behavior", so the two sibling rules never share a section with
  // "sensitive". The comparison below is ordered, so the file must list them in this sequence.
  const std::vector<std::string> activities = {"autonomy", "club", "career", "individual_detail",
                                               "volunteer_item"};
  for (const char* id : {"sensitive-family", "sensitive-health"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(find_rule(id)->sections, activities);
    // The three sensitive rules share one exception list; a phrase added to one of them has to be
    // added to the others.
    EXPECT_EQ(find_rule(id)->exceptions, sensitive->exceptions);
  }
}

TEST(BuiltinRulesTest, CompilesEveryRule) {
  // Compiles afresh instead of using compiled_set(), which does not keep the dropped list.
  const LintCompilation compilation = compile_lint_rules(builtin_set());
  EXPECT_EQ(compilation.dropped, std::vector<std::string>{});
  EXPECT_EQ(compilation.rules.compiled.size(), builtin_set().rules.size());
  // Linting without the screen gives the same issues, so a set that failed to build one would not
  // show up in the example sentences.
  EXPECT_TRUE(compilation.rules.screen.has_value());
  // The compiler does not look at whether an exception matches the empty text; one that does
  // would veto nothing, so it is a mistake in the file.
  for (const CompiledLintRule& rule : compilation.rules.compiled) {
    if (!rule.rule.exceptions) continue;
    // A rule that does not write ignoreCase counts as case-sensitive, and its exceptions are
    // compiled in the rule's own mode.
    const CaseMode mode =
        rule.rule.ignore_case.value_or(false) ? CaseMode::kInsensitive : CaseMode::kSensitive;
    for (const std::string& exception : *rule.rule.exceptions) {
      EXPECT_FALSE(pattern_matches_empty(LintPattern::compile(exception, mode)))
          << rule.rule.id << ": " << exception;
    }
  }
}

// One row of the example file. Whether `matched` is present decides its kind: a hit row uses
// `severity` and `replacement`, a silent row uses `others`, and the test ignores the fields of the
// other kind.
struct ExampleCase {
  std::string rule;
  std::string text;
  std::string section;
  std::optional<std::string> subject;
  std::optional<std::string> matched;  // none: the rule must stay silent
  std::optional<std::string> severity;
  std::optional<std::string> replacement;
  std::set<std::string> others;  // for a silent row: the rules that do report
};

// Bad data stops the test instead of shrinking it: a fixture that cannot be opened reads as empty
// text, which the parser rejects with an exception, and at() throws when a required key is absent.
std::vector<ExampleCase> example_cases() {
  const nlohmann::json doc =
      nlohmann::json::parse(testing::read_fixture_text("lint/forbidden_2026_cases.json"));
  std::vector<ExampleCase> cases;
  for (const auto& c : doc.at("cases")) {
    ExampleCase row;
    row.rule = c.at("rule").get<std::string>();
    row.text = c.at("text").get<std::string>();
    row.section = c.value("section", std::string("autonomy"));
    // The subscript on a const JSON object requires the key to exist, so each optional field is
    // tested with contains() first.
    if (c.contains("subject")) row.subject = c["subject"].get<std::string>();
    if (c.contains("matched")) row.matched = c["matched"].get<std::string>();
    if (c.contains("severity")) row.severity = c["severity"].get<std::string>();
    if (c.contains("replacement")) row.replacement = c["replacement"].get<std::string>();
    if (c.contains("others")) row.others = c["others"].get<std::set<std::string>>();
    cases.push_back(std::move(row));
  }
  return cases;
}

TEST(BuiltinRulesTest, ExampleSentencesHitAndMissEachRule) {
  const std::vector<ExampleCase> cases = example_cases();
  std::set<std::string> with_hit;
  std::set<std::string> with_miss;
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.rule + " | " + c.text);
    const LintRule* rule = find_rule(c.rule);
    ASSERT_NE(rule, nullptr);
    LintContext context;
    context.subject = c.subject;
    // Each sentence runs against the whole set, not just the rule it illustrates. The context
    // holds no school or extra terms, so only the built-in rules can report.
    const std::vector<LintIssue> issues = lint_text(c.text, c.section, compiled_set(), context);
    std::set<std::string> reported;
    const LintIssue* own = nullptr;
    for (const LintIssue& issue : issues) {
      reported.insert(issue.rule_id);
      // Keeps the first issue of the row's rule; further hits of that rule in the same sentence
      // are not compared.
      if (issue.rule_id == c.rule && own == nullptr) own = &issue;
    }
    if (c.matched) {
      with_hit.insert(c.rule);
      // Fatal because `own` is dereferenced next, so the first missing hit ends the test and the
      // remaining rows are not run.
      ASSERT_NE(own, nullptr);
      EXPECT_EQ(own->matched, *c.matched);
      // A row without a severity expects the one declared on the rule.
      EXPECT_EQ(severity_name(own->severity),
                c.severity.value_or(std::string(severity_name(rule->severity))));
      EXPECT_EQ(own->message, rule->note);
      if (c.replacement) {
        EXPECT_EQ(own->replacement, c.replacement);
      }
    } else {
      with_miss.insert(c.rule);
      EXPECT_EQ(own, nullptr);
      // Compares the full set of reporting rules. A silent row without `others` must therefore
      // draw no issue at all, and an `others` entry that stops firing fails as well.
      EXPECT_EQ(reported, c.others);
    }
  }
  // Every rule of the set is shown both firing and staying silent.
  for (const LintRule& rule : builtin_set().rules) {
    // A rule added to the file needs at least one row of each kind in the example file, or these
    // two checks name it.
    EXPECT_TRUE(with_hit.contains(rule.id)) << rule.id << " has no example that it reports";
    EXPECT_TRUE(with_miss.contains(rule.id)) << rule.id << " has no example that it leaves";
  }
}

}  // namespace
}  // namespace mireudam::lint
