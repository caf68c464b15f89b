/*
 * Checks draft linting and the commands that answer yearly catalogs: lint rules, sections,
 * interview questions and the taxonomy. The tests write settings and catalogs straight into the
 * store and then look at what the commands answer. Linting uses a small rule set compiled here for
 * 2026, while the built-in catalogs are compared with the embedded files. The school year in the
 * settings decides which catalog is answered, so SetUp fixes it at 2026 and the fallback tests
 * move it or empty the catalogs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "lint/rule_compiler.h"
#include "storage/embedded_tree.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// e2 is softened to a warning for the subject 영어; c1 applies to the club section only.
constexpr const char* kRules = R"({"schemaVersion": 3, "schoolYear": 2026, "rules": [
  {"id": "e1", "category": "어학시험", "pattern": "토익", "severity": "error", "source": "s1"},
  {"id": "e2", "category": "인증", "pattern": "영어 ?인증", "severity": "error", "source": "s2",
   "subjectsAllowed": ["영어"]},
  {"id": "w1", "category": "과장", "pattern": "매우", "severity": "warn", "source": "s3",
   "replacement": "", "word": false, "filter": "not_nominal_ending"},
  {"id": "c1", "category": "외부", "pattern": "교외", "severity": "error", "source": "s4",
   "sections": ["club"]}]})";

class CatalogCommandsTest : public CommandTest {
 protected:
  void SetUp() override { set_year(2026); }

  // Changes the settings and leaves the loaded catalogs alone, so a test can choose a year that
  // has no catalog.
  void set_year(std::uint32_t year) {
    harness_.store().write()->settings.profile.school_year = year;
  }
  // Reads and compiles the text with the program's own lint functions and replaces the loaded
  // rules with the result. A failed ASSERT leaves this helper but not the calling test, which then
  // goes on with the rules that were there before.
  void install_rules(const char* text) {
    auto set = lint::read_lint_rule_set(text);
    ASSERT_TRUE(set) << set.error().text();
    auto compiled = lint::compile_lint_rules(*set);
    // A dropped rule would otherwise show up later as a missing issue, far from its cause.
    ASSERT_TRUE(compiled.dropped.empty());
    auto locked = harness_.store().write();
    // Clearing first leaves 2026 as the sole year, so no other rule set can answer. The key
    // matches the schoolYear in kRules.
    locked->catalogs.lint_rules.clear();
    locked->catalogs.lint_rules[2026] =
        std::make_shared<const lint::CompiledLintRuleSet>(std::move(compiled.rules));
  }
  // Saves a subject class without members and returns its id. Two calls with the same subject give
  // two classes that differ in nothing but their records.
  std::string new_class(const char* subject) {
    json input = {{"name", "영어 A"}, {"kind", "subject"},  {"schoolYear", 2026},
                  {"grade", 1},       {"subject", subject}, {"memberIds", json::array()}};
    return ok("class_save", {{"input", input}}).at("id");
  }
  // Turns the issues into texts such as "e1:error" in the order answered, so one comparison covers
  // rule, severity, order and count.
  static std::vector<std::string> severities(const ordered_json& result) {
    std::vector<std::string> out;
    for (const auto& issue : result.at("issues")) {
      out.push_back(issue.at("ruleId").get<std::string>() + ":" +
                    issue.at("severity").get<std::string>());
    }
    return out;
  }
};

TEST_F(CatalogCommandsTest, DraftLintCountsBySeverityAndTakesTheSubjectOfALiveClassOnly) {
  install_rules(kRules);
  const std::string live = new_class("영어");
  // The same subject as the live class, so the deletion alone explains a different result.
  const std::string dead = new_class("영어");
  ok("class_delete", {{"id", dead}});
  // 토익 matches e1, 매우 matches w1 and 영어인증 matches e2, whose pattern makes the space optional. The
  // issues are expected in the order of the text, which puts w1 ahead of e2.
  const std::string text = "토익 점수가 매우 높고 영어인증도 있음";
  using Strings = std::vector<std::string>;
  struct Case {
    const char* name;
    json args;  // besides text and sectionKey
    Strings issues;
    int errors;
    int warnings;
  } const kCases[] = {
      {"class id absent", json::object(), {"e1:error", "w1:warn", "e2:error"}, 2, 1},
      {"class id null", {{"classId", nullptr}}, {"e1:error", "w1:warn", "e2:error"}, 2, 1},
      {"a deleted class", {{"classId", dead}}, {"e1:error", "w1:warn", "e2:error"}, 2, 1},
      {"an unknown class", {{"classId", "nope"}}, {"e1:error", "w1:warn", "e2:error"}, 2, 1},
      {"the id is not trimmed",
       {{"classId", " " + live}},
       {"e1:error", "w1:warn", "e2:error"},
       2,
       1},
      {"a live English class", {{"classId", live}}, {"e1:error", "w1:warn", "e2:warn"}, 1, 2},
  };
  // With the live class the three issues stay, but e2 turns from an error into a warning: 2 errors
  // and 1 warning become 1 and 2.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the arguments shared by the cases are added to a copy.
    json args = c.args;
    args["text"] = text;
    args["sectionKey"] = "behavior";
    const ordered_json result = ok("draft_lint", args);
    EXPECT_EQ(severities(result), c.issues);
    EXPECT_EQ(result.at("errors"), c.errors);
    EXPECT_EQ(result.at("warnings"), c.warnings);
  }
}

TEST_F(CatalogCommandsTest, DraftLintTakesTextAndSectionKeyAsGiven) {
  install_rules(kRules);
  // kRules has no rule for this name. The issue "school-name" comes from the setting, and the
  // shortened form 서울고 in the text is enough to raise it.
  harness_.store().write()->settings.profile.school_name = "서울고등학교";
  struct Case {
    const char* name;
    std::string text;
    std::string section_key;
    std::vector<std::string> issues;
  } const kCases[] = {
      {"empty text", "", "behavior", {}},
      {"a section rule outside its section", "교외 활동", "behavior", {}},
      {"a section rule in its section", "교외 활동", "club", {"c1:error"}},
      {"an unknown key applies only the rules without sections",
       "교외 토익",
       "없는항목",
       {"e1:error"}},
      {"the school name of the settings", "서울고 대표", "behavior", {"school-name:error"}},
      {"offsets count the untrimmed text", "  토익", "behavior", {"e1:error"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ordered_json result = ok("draft_lint", {{"text", c.text}, {"sectionKey", c.section_key}});
    EXPECT_EQ(severities(result), c.issues);
  }
  const ordered_json result = ok("draft_lint", {{"text", "  토익"}, {"sectionKey", "behavior"}});
  const ordered_json& issue = result.at("issues").at(0);
  // Two spaces stand before 토익, so it starts at 2, and the end, one past the last character, is 4.
  // The unit is characters, not UTF-8 bytes, in which the word alone would take 6.
  EXPECT_EQ(issue.at("start"), 2);
  EXPECT_EQ(issue.at("end"), 4);
  // The category of e1 is put in front of the sentence.
  EXPECT_EQ(issue.at("message"), "어학시험: 학교생활기록부에 쓸 수 없는 표현입니다.");
}

TEST_F(CatalogCommandsTest, DraftLintArgumentsAreCheckedByTheDispatcher) {
  EXPECT_EQ(refused("draft_lint", {{"sectionKey", "behavior"}}),
            "command draft_lint missing required key text");
  // rfind with position 0 tests the beginning of the text only, which leaves the wording of the
  // reader's reason open.
  EXPECT_EQ(refused("draft_lint", {{"text", "가"}, {"sectionKey", 3}})
                .rfind("invalid args `sectionKey` for command `draft_lint`", 0),
            0u);
  // A number is refused here, while null and unknown ids are accepted as "no class" in the test
  // above.
  EXPECT_EQ(refused("draft_lint", {{"text", "가"}, {"sectionKey", "behavior"}, {"classId", 1}})
                .rfind("invalid args `classId` for command `draft_lint`", 0),
            0u);
}

TEST_F(CatalogCommandsTest, LintRulesWritesOnlyTheKeysARuleHas) {
  install_rules(kRules);
  const ordered_json rules = ok("lint_rules");
  EXPECT_EQ(rules.at("schemaVersion"), 3);
  EXPECT_EQ(rules.at("schoolYear"), 2026);
  ASSERT_EQ(rules.at("rules").size(), 4u);
  // e1 has none of the optional keys, and they are left out instead of being written as null.
  EXPECT_EQ(
      rules.at("rules").at(0).dump(),
      R"({"id":"e1","category":"어학시험","pattern":"토익","severity":"error","source":"s1"})");
  // An empty replacement and a false `word` are values, so they are written. The keys follow a
  // fixed order and not that of the input: kRules has `source` before `replacement`, the answer
  // has it after.
  EXPECT_EQ(rules.at("rules").at(2).dump(),
            R"({"id":"w1","category":"과장","pattern":"매우","severity":"warn","replacement":"",)"
            R"("source":"s3","word":false,"filter":"not_nominal_ending"})");
}

TEST_F(CatalogCommandsTest, LintRulesWithNothingLoadedAnswersAnEmptySetOfTheYear) {
  harness_.store().write()->catalogs.lint_rules.clear();
  // The year comes from the settings, since no rule set is there to give one.
  EXPECT_EQ(ok("lint_rules").dump(), R"({"schemaVersion":1,"schoolYear":2026,"rules":[]})");
}

TEST_F(CatalogCommandsTest, SectionsListAnswersTheYearOrTheNewestList) {
  const ordered_json builtin = ok("sections_list");
  std::vector<std::string> keys;
  for (const auto& section : builtin) keys.push_back(section.at("key"));
  // The order of the sections matters here, not just which ones are present.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"subject_detail", "subject_vocational", "individual_detail",
                                      "autonomy", "club", "career", "behavior", "volunteer_item"}));
  // The answer is the file itself, section by section and key by key.
  EXPECT_EQ(json(builtin), json::parse(storage::embedded_file("sections-2026.json")->contents()));

  // There is no list for 2027, so the one of 2026 has to be answered again.
  set_year(2027);
  EXPECT_EQ(ok("sections_list"), builtin);
  // With no list at all the answer is an empty array, whereas the interview and taxonomy commands
  // refuse in that state.
  harness_.store().write()->catalogs.sections.clear();
  EXPECT_EQ(ok("sections_list"), ordered_json::array());
}

TEST_F(CatalogCommandsTest, InterviewAndCardListOfTheBuiltInYearAreTheFilesUnchanged) {
  const struct {
    const char* command;
    const char* file;
  } kCases[] = {{"interview_get", "interview-2026.json"}, {"taxonomy_get", "taxonomy-2026.json"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    const ordered_json answer = ok(c.command);
    // Conversion to json sorts the keys on both sides, so this compares content alone. The order
    // of keys is checked separately below.
    EXPECT_EQ(json(answer), json::parse(storage::embedded_file(c.file)->contents()));
  }
  // Keys in table order, the mapping's by-option sources only where the file has them.
  const ordered_json questions = ok("interview_get").at("questions");
  std::vector<std::string> keys;
  for (const auto& item : questions.at(1).items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "section", "title", "kind", "options",
                                            "repeatFor", "required", "minChars", "askWhen",
                                            "placeholder", "noteMapping"}));
  EXPECT_FALSE(questions.at(1).at("noteMapping").contains("sourceTypeByOption"));
  EXPECT_EQ(questions.at(5).at("noteMapping").at("sourceTypeByOption").dump(),
            R"({"진로 상담":"counseling"})");
}

TEST_F(CatalogCommandsTest, InterviewAndCardListFallBackToTheGreatestYear) {
  {
    // The inner block lets go of the write handle before the commands run.
    auto locked = harness_.store().write();
    auto& catalogs = locked->catalogs;
    // Both years are copies of the 2026 entries, marked with their own school_year so that the
    // answer tells which one was used.
    for (std::uint32_t year : {2026u, 2027u}) {
      storage::InterviewSet set = catalogs.interview_sets.at(2026);
      set.school_year = year;
      catalogs.interview_sets[year] = set;
      storage::Taxonomy taxonomy = catalogs.taxonomies.at(2026);
      taxonomy.school_year = year;
      // An absent value must drop the key from the answer, which the loop below checks.
      taxonomy.competencies.reset();
      catalogs.taxonomies[year] = taxonomy;
    }
  }
  struct Case {
    std::uint32_t settings_year;
    // A year with a catalog gets its own. 2025 and 2030 have none, and both get 2027: the greatest
    // year, not the nearest one below.
    int answered_year;
  } const kCases[] = {{2026, 2026}, {2027, 2027}, {2025, 2027}, {2030, 2027}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.settings_year);
    set_year(c.settings_year);
    EXPECT_EQ(ok("interview_get").at("schoolYear"), c.answered_year);
    const ordered_json taxonomy = ok("taxonomy_get");
    EXPECT_EQ(taxonomy.at("schoolYear"), c.answered_year);
    EXPECT_FALSE(taxonomy.contains("competencies"));
  }
}

TEST_F(CatalogCommandsTest, InterviewAndCardListFailWhenNoYearIsLoaded) {
  harness_.store().write()->catalogs.interview_sets.clear();
  EXPECT_EQ(refused("interview_get"), "인터뷰 질문(interview) 파일이 없습니다.");
  // The two catalogs are independent: losing the interview sets does not disturb the taxonomy.
  EXPECT_EQ(ok("taxonomy_get").at("schoolYear"), 2026);
  harness_.store().write()->catalogs.taxonomies.clear();
  EXPECT_EQ(refused("taxonomy_get"), "인터뷰 카드 목록(taxonomy) 파일이 없습니다.");
}

}  // namespace
}  // namespace mireudam::commands::test
