/*
 * Checks how yearly catalogs are put together from the built-in copies and the files under
 * overrides, and which year a store then hands out. The loading tests call the loaders on a data
 * folder and compare both the values and the log, so the order of the loader calls is also the
 * order of the expected lines. The merge test works on rule sets in memory. The built-in tests
 * pass small hand-made file trees to the readers, and the lookup test goes through a loaded store.
 */
#include "storage/catalog_loading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/log_capture.h"
#include "storage/builtin_catalogs.h"
#include "storage/embedded_tree.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

namespace fs = std::filesystem;

// UTF-8 byte order mark. Loaders must skip it, and must not count its three bytes in the columns
// they report.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Start of a warning once catalog_lines has cut off the time. The colon and space belong to it, so
// expected lines add the message directly.
constexpr std::string_view kWarn = "WARN mireudam::storage::catalog: ";

// The built-in file of 2026 with one change made to its parsed form.
std::string builtin_with(const char* file, const std::function<void(nlohmann::json&)>& change) {
  // The name must be that of an embedded file, as the result is dereferenced at once. The text
  // comes back compact and with sorted keys, so only parsed values can be compared with the
  // built-in.
  auto value = nlohmann::json::parse(embedded_file(file)->contents());
  change(value);
  return value.dump();
}

// The pattern is pasted in without JSON escaping, so a quote or a backslash in it would break the
// file.
std::string rule(const std::string& id, const std::string& pattern) {
  return R"({"id":")" + id + R"(","category":"c","pattern":")" + pattern +
         R"(","severity":"error","source":"s"})";
}

// The rules argument is a list of objects already joined by commas. An empty string gives an empty
// array.
std::string rule_file(std::uint32_t schema, std::uint32_t year, const std::string& rules) {
  return "{\"schemaVersion\":" + std::to_string(schema) +
         ",\"schoolYear\":" + std::to_string(year) + ",\"rules\":[" + rules + "]}";
}

class CatalogLoadingTest : public StoreFixture {
 protected:
  // Every line logged by the catalog loaders, without its time.
  static std::vector<std::string> catalog_lines(const log::ScopedCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.lines()) {
      if (line.find("storage::catalog") == std::string::npos) continue;
      // Cuts at the first space and then skips the whole run of spaces, so a level padded to a
      // fixed width still starts at its first letter. This needs a time without spaces in it; a
      // line with no space at all would make substr throw.
      lines.push_back(line.substr(line.find_first_not_of(' ', line.find(' '))));
    }
    return lines;
  }
};

TEST_F(CatalogLoadingTest, WithoutOverridesEveryCatalogIsTheBuiltInOneAndNothingIsLogged) {
  log::ScopedCapture capture;
  EXPECT_EQ(load_sections(data_dir()), builtin_sections());
  EXPECT_EQ(load_taxonomy(data_dir()), builtin_taxonomies());
  EXPECT_EQ(load_interview_sets(data_dir()), builtin_interview_sets());
  const auto checks = load_check_rules(data_dir());
  // A wrong count stops the test here, before at() could throw on a missing year.
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(*checks.at(2026), builtin_check_rules().at(2026));
  const auto rules = load_forbidden_rules(data_dir());
  ASSERT_EQ(rules.size(), builtin_forbidden_rules().size());
  // For built-in sets the map key and the year inside the set agree. An override can make them
  // differ, as the 2031 case further down shows.
  for (const auto& [year, set] : rules) EXPECT_EQ(set->set.school_year, year);
  // Looks at every captured line, not just those of the catalog loaders.
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(CatalogLoadingTest, OnlyExactNamesAreReadAndTheNameGivesTheYear) {
  for (const char* name : {"checks-2026.JSON", "Checks-2026.json", "checks-26.json",
                           "checks-20260.json", "checks-2026.json.bak", "checks-２０２６.json"}) {
    // The content is broken JSON on purpose: if one of these names were accepted, its failure
    // would add a line to the log compared below.
    write_file(std::string("overrides/") + name, "{");
  }
  const std::string changed = builtin_with("checks-2026.json", [](nlohmann::json& v) {
    v["aiTell"]["warnAt"] = 55;
    v["schoolYear"] = 1999;  // never looked at
  });
  write_file("overrides/checks-2027.json", changed);
  // Four digits are enough for a year, so 0000 is accepted and becomes the key 0.
  write_file("overrides/checks-0000.json", std::string(kBom) + changed);
  log::ScopedCapture capture;
  const auto checks = load_check_rules(data_dir());
  // The three years are the built-in 2026 and the overrides 0 and 2027. The 1999 written inside
  // the files makes no entry.
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(*checks.at(2026), builtin_check_rules().at(2026));
  EXPECT_EQ(checks.at(2027)->ai_tell.warn_at, 55u);
  EXPECT_EQ(*checks.at(0), *checks.at(2027));  // the byte-order mark makes no difference
  // 0000 is expected before 2027 although it was written later. A directory walk promises no
  // order, so the loader has to sort the names for this to hold.
  EXPECT_EQ(catalog_lines(capture),
            (std::vector<std::string>{
                std::string(kWarn) + "사용자 수정 검사 규칙 사용 file=\"checks-0000.json\"",
                std::string(kWarn) + "사용자 수정 검사 규칙 사용 file=\"checks-2027.json\""}));
}

TEST_F(CatalogLoadingTest, UnreadableOverridesAreLoggedAndTheBuiltInStays) {
  write_file("overrides/checks-2026.json", "");
  write_file("overrides/interview-2026.json", "[]");
  // The column leaves out the byte order mark: in {"traits": [1 the digit is the 13th character,
  // and 13 is reported, not 16. The wrong type is met before the missing end, so this counts as a
  // shape error.
  write_file("overrides/taxonomy-2026.json", std::string(kBom) + "{\"traits\": [1");
  write_file("overrides/sections-2026.json", "[] x");
  // The reported column is 9, the colon, which is the last character before the object standing
  // where a list is expected.
  write_file("overrides/rules/forbidden-2026.json", "{\"rules\":{}}");
  // A folder with a valid catalog name is not passed over; reading it fails with the system's own
  // message. No built-in exists for 2027, so the year gets no entry and the count below stays at
  // one.
  fs::create_directories(data_dir() / "overrides" / "checks-2027.json");
  log::ScopedCapture capture;
  EXPECT_EQ(load_sections(data_dir()), builtin_sections());
  EXPECT_EQ(load_forbidden_rules(data_dir()).size(), builtin_forbidden_rules().size());
  EXPECT_EQ(load_taxonomy(data_dir()), builtin_taxonomies());
  EXPECT_EQ(load_interview_sets(data_dir()), builtin_interview_sets());
  const auto checks = load_check_rules(data_dir());
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(*checks.at(2026), builtin_check_rules().at(2026));
  const std::string w(kWarn);
  // Three kinds of JSON error are told apart: 문법 for bad syntax (text after the end of the list),
  // 형식 for valid JSON of the wrong shape, and 중간에 끝남 for input that ends too early. The empty file
  // is of the last kind, at column 0.
  EXPECT_EQ(catalog_lines(capture),
            (std::vector<std::string>{
                w + "항목 정의을(를) 읽을 수 없어 내장본을 씁니다: JSON 문법 오류(1행 4열) "
                    "file=\"sections-2026.json\"",
                w + "금지어 규칙을(를) 읽을 수 없어 내장본을 씁니다: JSON 형식 오류(1행 9열) "
                    "file=\"forbidden-2026.json\"",
                w + "인터뷰 카드 목록을(를) 읽을 수 없어 내장본을 씁니다: JSON 형식 오류(1행 "
                    "13열) file=\"taxonomy-2026.json\"",
                w + "인터뷰 질문을(를) 읽을 수 없어 내장본을 씁니다: JSON 형식 오류(1행 2열) "
                    "file=\"interview-2026.json\"",
                w + "검사 규칙을(를) 읽을 수 없어 내장본을 씁니다: JSON 중간에 끝남 오류(1행 0열) "
                    "file=\"checks-2026.json\"",
                w + "검사 규칙을(를) 읽을 수 없어 내장본을 씁니다: Is a directory (os error 21) "
                    "file=\"checks-2027.json\"",
            }));
  // Override files are only read.
  EXPECT_TRUE(exists("overrides/checks-2026.json"));
  // A bad override is left where it is and not moved aside, so the user can still correct it.
  EXPECT_FALSE(exists("_quarantine"));
}

TEST_F(CatalogLoadingTest, RefusedOverridesLeaveTheBuiltInAndAcceptedOnesReplaceIt) {
  write_file("overrides/checks-2026.json", builtin_with("checks-2026.json", [](nlohmann::json& v) {
               // The built-in weights add up to 100 with uniform at 10, so 11 brings the sum to
               // 101, one over the limit.
               v["aiTell"]["weights"]["uniform"] = 11;
             }));
  write_file("overrides/taxonomy-2026.json",
             builtin_with("taxonomy-2026.json",
                          [](nlohmann::json& v) { v["roles"] = nlohmann::json::array(); }));
  // A braced list with one string becomes a JSON array, so roles is a list of one name. There is
  // no built-in for 2030, so this file alone creates the year.
  write_file("overrides/taxonomy-2030.json",
             builtin_with("taxonomy-2026.json", [](nlohmann::json& v) { v["roles"] = {"반장"}; }));
  write_file("overrides/interview-2026.json",
             builtin_with("interview-2026.json",
                          [](nlohmann::json& v) { v["questions"][0]["section"] = "subject"; }));
  write_file("overrides/sections-2026.json", "[]");
  log::ScopedCapture capture;
  const auto checks = load_check_rules(data_dir());
  EXPECT_EQ(*checks.at(2026), builtin_check_rules().at(2026));
  // One load serves both lookups, which keeps the taxonomy lines from appearing twice in the log.
  const auto taxonomies = load_taxonomy(data_dir());
  EXPECT_EQ(taxonomies.at(2026), builtin_taxonomies().at(2026));
  EXPECT_EQ(taxonomies.at(2030).roles, std::vector<std::string>{"반장"});
  // One bad question refuses the whole file; the other questions in it are not used either.
  EXPECT_EQ(load_interview_sets(data_dir()), builtin_interview_sets());
  // Sections are taken unchecked: an empty list empties the year.
  EXPECT_TRUE(load_sections(data_dir()).at(2026).empty());
  const std::string w(kWarn);
  // A refused file says 올바르지 않아 with the first problem found, while an accepted one says 사용. Both
  // are warnings, so a user's change to a catalog shows in the log even when it works.
  EXPECT_EQ(catalog_lines(capture),
            (std::vector<std::string>{
                w + "검사 규칙이(가) 올바르지 않아 내장본을 씁니다: aiTell.weights의 합은 "
                    "1~100이어야 합니다(지금 101) file=\"checks-2026.json\"",
                w + "인터뷰 카드 목록이(가) 올바르지 않아 내장본을 씁니다: roles·careerSources가 "
                    "비어 있습니다. file=\"taxonomy-2026.json\"",
                w + "사용자 수정 인터뷰 카드 목록 사용 file=\"taxonomy-2030.json\"",
                w + "인터뷰 질문이(가) 올바르지 않아 내장본을 씁니다: 질문 b1_traits: 알 수 없는 "
                    "항목입니다: subject file=\"interview-2026.json\"",
                w + "사용자 수정 항목 정의 사용 file=\"sections-2026.json\"",
            }));
}

TEST_F(CatalogLoadingTest, TheOldSectionsFileIsWarnedAboutAndNeverRead) {
  write_file("overrides/sections.json", "not even json");
  // Cut down to its first section, so the size of one proves that the yearly file was used and not
  // the built-in list.
  write_file("overrides/sections-2026.json",
             builtin_with("sections-2026.json",
                          [](nlohmann::json& v) { v.erase(v.begin() + 1, v.end()); }));
  log::ScopedCapture capture;
  EXPECT_EQ(load_sections(data_dir()).at(2026).size(), 1u);
  const std::string w(kWarn);
  // The old file holds no valid JSON, yet no parse error is listed: its presence alone draws the
  // warning, ahead of the yearly files.
  EXPECT_EQ(catalog_lines(capture),
            (std::vector<std::string>{
                w + "data/overrides/sections.json(2026 이전 형식)은 쓰지 않습니다. 학년도별 "
                    "sections-<학년도>.json으로 고쳐 두세요.",
                w + "사용자 수정 항목 정의 사용 file=\"sections-2026.json\""}));

  // A folder of that name draws no warning.
  fs::remove(data_dir() / "overrides" / "sections.json");
  // The file has to be removed first, because a folder cannot be created over it.
  fs::create_directories(data_dir() / "overrides" / "sections.json");
  // A second capture is needed because the first already holds the warning. Only that phrase is
  // ruled out, as sections-2026.json is still in place.
  log::ScopedCapture again;
  (void)load_sections(data_dir());
  EXPECT_FALSE(again.contains("2026 이전 형식"));
}

TEST(MergeLintRulesTest, OverrideRulesTakeThePlaceOfTheirIdOrAreAppended) {
  auto set = [](std::uint32_t schema, std::uint32_t year,
                std::vector<std::pair<const char*, const char*>> rules) {
    lint::LintRuleSet s{schema, year, {}};
    for (const auto& [id, pattern] : rules) {
      // The other fields keep their defaults on both sides, so the comparison turns on id, pattern
      // and order.
      lint::LintRule r;
      r.id = id;
      r.pattern = pattern;
      s.rules.push_back(r);
    }
    return s;
  };
  const auto merged =
      merge_lint_rules(set(1, 2026, {{"a", "1"}, {"b", "2"}, {"c", "3"}}),
                       set(2, 1999, {{"b", "x"}, {"d", "y"}, {"d", "z"}, {"b", "w"}}));
  // Rule b keeps its second place but takes the last override pattern, first x and then w. Rule d
  // is new, so it is appended once and its second entry replaces y with z. The year stays that of
  // the base.
  EXPECT_EQ(merged, set(2, 2026, {{"a", "1"}, {"b", "w"}, {"c", "3"}, {"d", "z"}}));
  // Together with the case above, where 2 wins over 1, this shows that the higher schema version
  // is kept whichever side it comes from.
  EXPECT_EQ(merge_lint_rules(set(3, 2026, {}), set(1, 2026, {})).schema_version, 3u);
}

TEST_F(CatalogLoadingTest, ForbiddenRuleOverridesAreMergedCompiledAndReadOnlyFromTheirFolder) {
  // 2031 has no built-in set: the override stands alone, its own format and year included.
  write_file(
      "overrides/rules/forbidden-2031.json",
      rule_file(4, 1999, rule("r1", "금지") + "," + rule("r2", "(") + "," + rule("r3", "a*")));
  // The name is right but the folder is wrong, so the file is reported and not read.
  write_file("overrides/forbidden-2032.json", rule_file(1, 2032, rule("r1", "x")));
  log::ScopedCapture capture;
  const auto years = load_forbidden_rules(data_dir());
  ASSERT_TRUE(years.contains(2031));
  EXPECT_FALSE(years.contains(2032));
  const auto& set = *years.at(2031);
  EXPECT_EQ(set.set.schema_version, 4u);
  EXPECT_EQ(set.set.school_year, 1999u);
  // Only r1 survives: r2 does not compile and r3 matches the empty text. Dropped rules leave both
  // the set and the compiled list, so the two stay equally long.
  ASSERT_EQ(set.set.rules.size(), 1u);
  EXPECT_EQ(set.set.rules[0].id, "r1");
  EXPECT_EQ(set.compiled.size(), 1u);
  const auto lines = catalog_lines(capture);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(kWarn) +
                          "금지어 규칙은 data/overrides/rules 폴더에서만 읽습니다. 이 파일은 쓰지 "
                          "않습니다. file=\"forbidden-2032.json\"");
  // rules=3 is the number read from the file, counted before the two bad rules are dropped.
  EXPECT_EQ(lines[1],
            std::string(kWarn) + "사용자 금지어 규칙 사용 file=\"forbidden-2031.json\" rules=3");
  // The reason in the middle is left open, so a change in its wording does not break the test.
  EXPECT_TRUE(lines[2].starts_with(std::string(kWarn) + "금지어 규칙을 건너뜀: 규칙 r2: "));
  EXPECT_TRUE(lines[2].ends_with(" year=2031"));
  EXPECT_EQ(lines[3], std::string(kWarn) +
                          "금지어 규칙을 건너뜀: 규칙 r3: 빈 글에도 맞는 패턴입니다 year=2031");
}

// Built-in trees of a test's own.
BuiltinEntry file(std::string_view path, std::string_view text) {
  // The entry points into the text and copies nothing, so the string must outlive the tree.
  return {BuiltinKind::kFile, path,    reinterpret_cast<const unsigned char*>(text.data()),
          text.size(),        nullptr, 0};
}
template <std::size_t N>
BuiltinEntry folder(std::string_view path, const BuiltinEntry (&entries)[N]) {
  // Children are held by pointer too, and their number comes from the array type. A tree is
  // therefore declared from the leaves up.
  return {BuiltinKind::kFolder, path, nullptr, 0, entries, N};
}

TEST(BuiltinCatalogsTest, TemplateFoldersGiveTheirYearsInStoredOrder) {
  auto template_file = [](const char* id) {
    return std::string(R"({"id":")") + id +
           R"(","label":"x","kind":"draft","requiredScope":"draft_allowed","sectionKeys":[],)"
           R"("format":"text","version":1,"body":"b"})";
  };
  // Named strings, because a temporary passed to file() would be gone before the tree is read.
  const std::string z = template_file("z");
  const std::string a = template_file("a");
  const std::string x = template_file("x");
  // z comes before a and must stay there, as the order is not sorted. The .txt name is read like
  // the others: inside a template folder the extension does not matter.
  const BuiltinEntry y2027[] = {file("templates-2027/z.json", z),
                                file("templates-2027/notes.txt", a)};
  const BuiltinEntry y2026[] = {file("templates-2026/broken.json", R"({"label":"x"})")};
  const BuiltinEntry inner[] = {file("templates-2028/sub/x.json", x)};
  // Subfolders are not entered, so 2028 exists but has no templates.
  const BuiltinEntry y2028[] = {folder("templates-2028/sub", inner)};
  const BuiltinEntry misnamed[] = {file("templates-26/x.json", x)};
  const BuiltinEntry root[] = {
      folder("templates-2027", y2027),     folder("templates-2026", y2026),
      folder("templates-2028", y2028),     folder("templates-26", misnamed),
      folder("templates-2026x", misnamed), file("templates-2029", x),
  };
  log::ScopedCapture capture;
  const auto years = builtin_templates(root);
  // A year comes from a folder named templates- and exactly four digits. That leaves out 26, 2026x
  // and the plain file templates-2029.
  ASSERT_EQ(years.size(), 3u);
  EXPECT_TRUE(years.at(2026).empty());
  EXPECT_TRUE(years.at(2028).empty());
  ASSERT_EQ(years.at(2027).size(), 2u);
  EXPECT_EQ(years.at(2027)[0].id, "z");
  EXPECT_EQ(years.at(2027)[1].id, "a");
  // The object {"label":"x"} is 13 characters long and the missing id is noticed at its closing
  // brace. Built-in failures are logged as errors, where overrides give warnings.
  EXPECT_TRUE(
      capture.contains(" ERROR mireudam::storage::catalog: 내장 템플릿을 읽지 못함: "
                       "missing field `id` at line 1 column 13 "
                       "file=\"templates-2026/broken.json\""));
}

TEST(BuiltinCatalogsTest, RuleFilesComeFromTheRulesFolderOnly) {
  const std::string good = rule_file(1, 2026, rule("r1", "x"));
  const BuiltinEntry rules[] = {file("rules/forbidden-2026.json", good),
                                file("rules/forbidden-2027.json", "{"),
                                file("rules/checks-2028.json", good)};
  const BuiltinEntry root[] = {file("forbidden-2025.json", good), folder("rules", rules)};
  log::ScopedCapture capture;
  const auto years = builtin_forbidden_rules(root);
  // Unlike a template folder, a rule file that fails to parse leaves no empty year behind. The
  // file in the root and the one named checks- are passed over.
  ASSERT_EQ(years.size(), 1u);
  EXPECT_EQ(years.at(2026).rules.size(), 1u);
  EXPECT_TRUE(
      capture.contains(" ERROR mireudam::storage::catalog: 내장 금지어 규칙을 읽지 못함: "));

  // A plain file called rules is not taken for the folder, whatever it holds.
  const BuiltinEntry rules_as_file[] = {file("rules", good)};
  EXPECT_TRUE(builtin_forbidden_rules(rules_as_file).empty());
}

class CatalogLookupTest : public StoreFixture {
 protected:
  // store_ must be set before this is called. The write guard is a temporary and lasts for this
  // one statement.
  void set_year(SchoolYear year) { store_->write()->settings.profile.school_year = year; }
  std::unique_ptr<RecordStore> store_;
};

TEST_F(CatalogLookupTest, TheSettingsYearElseTheLargestYearLoaded) {
  write_file("overrides/checks-2027.json", builtin_with("checks-2026.json", [](nlohmann::json& v) {
               v["aiTell"]["warnAt"] = 77;
             }));
  write_file("overrides/rules/forbidden-2026.json", rule_file(1, 2026, rule("r1", "x")));
  store_ = load();
  // No catalog has 2025, so each falls back to its own largest year: 2027 for check rules, 2026
  // for sections.
  set_year(2025);
  {
    // The braces end the read guard before set_year asks the store for write access.
    auto locked = store_->read();
    EXPECT_EQ(check_rules_for_year(locked.state())->ai_tell.warn_at, 77u);  // the largest year
    EXPECT_EQ(sections_for_year(locked.state()), builtin_sections().at(2026));
  }
  EXPECT_EQ(*taxonomy_for_year(*store_), builtin_taxonomies().at(2026));
  EXPECT_EQ(*interview_set_for_year(*store_), builtin_interview_sets().at(2026));
  set_year(2026);
  // An exact match wins over the larger 2027.
  EXPECT_EQ(*store_->check_rules_for_year(), builtin_check_rules().at(2026));
  // Shared rules are handed out as the same object; the interview set as a copy of its own.
  EXPECT_EQ(store_->check_rules_for_year(), store_->check_rules_for_year());
  EXPECT_EQ(store_->lint_rules_for_year(), store_->lint_rules_for_year());
  auto first = *interview_set_for_year(*store_);
  // Emptying this copy must not reach the next lookup; with a shared object the check below would
  // fail.
  first.questions.clear();
  EXPECT_FALSE(interview_set_for_year(*store_)->questions.empty());
}

}  // namespace
}  // namespace mireudam::storage::test
