// The array form of the program's input types: each reads from an array of its members' values
// to the same value as from its object, and the array's length is checked.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "domain/class_rules.h"
#include "domain/draft_rules.h"
#include "domain/note_rules.h"
#include "domain/roster_import.h"
#include "domain/student_rules.h"
#include "json/json_read.h"
#include "lint/lint_rules.h"
#include "storage/records/draft_record.h"
#include "storage/settings.h"

namespace mireudam {
namespace {


// Keeps one type's two documents next to a comparison whose type T is hidden inside a
// `std::function`, so that cases for unrelated input types can stand in one table.
struct FormCase {
  const char* type;
  // Owned strings and not literals, because the settings documents are put together at run time.
  std::string object;
  std::string array;
  // Empty when both forms read to the same value; else what went wrong.
  std::function<std::string(const std::string&, const std::string&)> compare;
};

// Reads both documents as T (argument mode) and compares the projections of the values.
template <class T, class Project>
FormCase argument_case(const char* type, std::string object, std::string array, Project project) {
  // The lambda keeps only `project`; the documents come in again as arguments when the table is
  // walked, so building a case reads nothing yet.
  return FormCase{type, std::move(object), std::move(array),
                  [project](const std::string& a, const std::string& b) -> std::string {
                    // `nlohmann::json::parse` throws on malformed JSON, so the returned texts
                    // speak only of documents that parsed but did not read as T. The prefix says
                    // which of the two forms was refused.
                    auto from_object = json::read_value<T>(nlohmann::json::parse(a));
                    if (!from_object) return "object: " + from_object.error().text();
                    auto from_array = json::read_value<T>(nlohmann::json::parse(b));
                    if (!from_array) return "array: " + from_array.error().text();
                    // A projection may return a `std::tie` of references. That holds here because
                    // both values read are locals that outlive the comparison; a projection must
                    // not refer to anything it made itself.
                    if (!(project(*from_object) == project(*from_array))) return "values differ";
                    return {};
                  }};
}

// For types that have their own `operator==`: the projection hands back the value itself. The
// written return type `const T&` matters, since a plain lambda would return a copy.
template <class T>
FormCase argument_case(const char* type, std::string object, std::string array) {
  return argument_case<T>(type, std::move(object), std::move(array),
                          [](const T& value) -> const T& { return value; });
}

// Used twice: as the `profile` part of the settings object below and alone in the text-mode test,
// each time against the array `["김교사","미르고",2025,1]`. A change here has to be made in both arrays
// as well.
constexpr const char* kProfileObject =
    R"({"teacherName":"김교사","schoolName":"미르고","schoolYear":2025,"semester":1})";
// Seven members; the second element group of the settings array lists their values in this same
// order.
constexpr const char* kAiObject =
    R"({"scope":"draft_allowed","defaultProvider":"clipboard","clipboardSite":"chatgpt",)"
    R"("timeoutSec":120,"extraScrubTerms":["미르"],"models":{"codex-cli":"m"},)"
    R"("openaiCompatBaseUrl":"https://example.test/v1"})";

TEST(JsonArrayFormTest, InputTypesReadTheSameFromArrayAndObject) {
  // `workbench` gives only five of its members here, and `picks.clipboard` only two. The others
  // take their defaults, which the array below has to spell out.
  const std::string settings_object =
      std::string(R"({"schemaVersion":2,"deviceId":"dev-1","profile":)") + kProfileObject +
      R"(,"ai":)" + kAiObject +
      R"(,"data":{},"sections":{"showHidden":["club"]},"interview":null,)"
      R"("workbench":{"model":"deep","lowfx":true,"showSent":false,"guided":true,)"
      R"("picks":{"clipboard":{"model":"m","effort":"low"}}},)"
      R"("updatedAt":"2025-03-01T00:00:00.000Z"})";
  // An array can't leave a member out, so `workbench` has all ten elements. Those the object
  // omits, such as `"Ctrl+Alt+M"` and the last `true`, must equal the defaults or the whole-value
  // comparison fails; a changed default therefore needs a change here. `sections` stays an object
  // inside the array because its type has no array form.
  const std::string settings_array =
      std::string(R"([2,"dev-1",["김교사","미르고",2025,1],)") +
      R"(["draft_allowed","clipboard","chatgpt",120,["미르"],{"codex-cli":"m"},)"
      R"("https://example.test/v1"],{},{"showHidden":["club"]},null,)"
      R"(["deep",true,false,true,true,"Ctrl+Alt+M",false,{"clipboard":["m","low",false]},null,)"
      R"(true],"2025-03-01T00:00:00.000Z"])";

  // Each array lists the values in the order of the type's members, with null where an optional
  // one is absent. The roster import case also mixes the forms: its object holds a row as an
  // array, and its array holds a row as an object, so the form is chosen anew at each level.
  const FormCase kCases[] = {
      argument_case<domain::RosterRow>(
          "RosterRow", R"({"grade":1,"ban":1,"no":1,"name":"김하늘"})", R"([1,1,1,"김하늘"])",
          [](const domain::RosterRow& r) { return std::tie(r.grade, r.ban, r.no, r.name); }),
      argument_case<domain::RosterImportInput>(
          "RosterImportInput", R"({"classId":"C1","schoolYear":2025,"rows":[[2,3,4,"a"]]})",
          R"(["C1",2025,[{"grade":2,"ban":3,"no":4,"name":"a"}]])",
          [](const domain::RosterImportInput& input) {
            // `at` throws if no row was read, which fails the test instead of reaching past the
            // end. The row must come out as grade 2, ban 3, no 4, name "a" from both documents.
            const auto& row = input.rows.at(0);
            return std::tie(input.class_id, input.school_year, row.grade, row.ban, row.no,
                            row.name);
          }),
      // An optional member stands in the array as null.
      argument_case<storage::DraftKey>(
          "DraftKey", R"({"studentId":"S1","sectionKey":"behavior"})",
          R"(["S1","behavior",null])"),
      argument_case<storage::DraftKey>(
          "DraftKey with a class", R"({"studentId":"S1","sectionKey":"club","classId":"C1"})",
          R"(["S1","club","C1"])"),
      argument_case<domain::ClassInput>(
          "ClassInput",
          R"({"name":"2-3","kind":"subject","schoolYear":2025,"grade":2,"subject":"국어",)"
          R"("memberIds":["S1"],"activityNames":["토론"]})",
          R"([null,null,"2-3","subject",2025,2,null,"국어",["S1"],["토론"]])",
          [](const domain::ClassInput& c) {
            // The members are tied in the order of the array's ten elements. `id`, `expectedRev`
            // and `ban` are missing from the object and null in the array, and both have to read
            // as the same empty value.
            return std::tie(c.id, c.expected_rev, c.name, c.kind, c.school_year, c.grade, c.ban,
                            c.subject, c.member_ids, c.activity_names);
          }),
      argument_case<domain::StudentInput>(
          "StudentInput",
          R"({"id":"S1","expectedRev":3,"name":"김하늘","schoolYear":2025,"grade":1,"ban":2,)"
          R"("no":3,"keywords":["성실"],"interview":{"sessionId":"I1","traits":["t"]}})",
          R"(["S1",3,"김하늘",2025,1,2,3,["성실"],null,["I1",["t"]]])",
          [](const domain::StudentInput& s) {
            // The nested interview follows the same rule one level down: `["I1",["t"]]` stands for
            // its session and its list of traits.
            return std::tie(s.id, s.expected_rev, s.name, s.school_year, s.grade, s.ban, s.no,
                            s.keywords, s.previous_student_id, s.interview);
          }),
      argument_case<domain::DraftSaveInput>(
          "DraftSaveInput",
          R"({"studentId":"S1","sectionKey":"behavior","text":"문장.","source":"manual",)"
          R"("snapshot":true,"sentences":[{"text":"문장.","evidence":["E1"],"noteIds":["N1"]}]})",
          R"(["S1","behavior",null,"문장.","manual",null,null,true,null,null,)"
          R"([["문장.",["E1"],["N1"]]],null])",
          [](const domain::DraftSaveInput& d) {
            // Twelve members for twelve elements. The object gives six of them, so this case also
            // checks that null in the array and an absent key agree for the other six.
            return std::tie(d.student_id, d.section_key, d.class_id, d.text, d.source,
                            d.ai_request_id, d.status, d.snapshot, d.expected_rev,
                            d.ignored_lint_ids, d.sentences, d.skeleton);
          }),
      argument_case<storage::Settings>("Settings", settings_object, settings_array),
  };
  // A failed case prints the text that `compare` returned, and the loop goes on to the remaining
  // types.
  for (const FormCase& c : kCases) {
    EXPECT_EQ(c.compare(c.object, c.array), "") << c.type;
  }
}

// These rules go through their own entry point, which takes text, so errors here carry a line and
// a column.
TEST(JsonArrayFormTest, LintRulesReadTheSameFromArrayAndObject) {
  // A rule of the catalog's file, with its optional members written as null in the array.
  auto from_object = lint::read_lint_rule_set(
      R"({"schemaVersion":1,"schoolYear":2025,"rules":[{"id":"r1","category":"c",)"
      R"("pattern":"p","severity":"warn","source":"s","word":true,"filter":"not_nominal_ending"}]})");
  // The rule needs all 17 elements: `word` is the 14th and `filter` the 16th, and the nulls
  // between keep them in place. One null too few would shift every later value to the wrong
  // member.
  auto from_array = lint::read_lint_rule_set(
      R"([1,2025,[["r1","c","p",null,"warn",null,"s",null,null,null,null,null,null,true,)"
      R"(null,"not_nominal_ending",null]]])");
  // Both results are asserted first because they are dereferenced right after.
  ASSERT_TRUE(from_object) << from_object.error().text();
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_array, *from_object);

  // The error points at the bracket that closes the short rule: `[1,2025,[[` takes columns 1 to
  // 10, the five elements end at 34, and `]` is column 35.
  auto short_rule = lint::read_lint_rule_set(R"([1,2025,[["r1","c","p",null,"warn"]]])");
  ASSERT_FALSE(short_rule);
  EXPECT_EQ(short_rule.error().text(),
            "invalid length 5, expected struct LintRule with 17 elements at line 1 column 35");
}

TEST(JsonArrayFormTest, ArrayLengthAndElementErrors) {
  struct ErrorCase {
    const char* name;
    // Returns no value, only success or the error, so readers of different types fit one table.
    std::function<json::ReadResult<void>(const nlohmann::json&)> read;
    const char* document;
    const char* expected;
  };
  // Builds a reader for the type carried by the tag. The tag is an empty `std::type_identity`, so
  // T needs neither a default constructor nor a value to be named.
  auto as = [](auto tag) {
    using T = typename decltype(tag)::type;
    return [](const nlohmann::json& value) -> json::ReadResult<void> {
      auto read = json::read_value<T>(value);
      if (!read) return fail(std::move(read).error());
      return {};
    };
  };
  const auto row = as(std::type_identity<domain::RosterRow>{});
  // Too short an array is reported with the length found and the length wanted; too long a one
  // with its full length, 6 and not 5 for two extra elements. In the `ModelPick` case the second
  // null is accepted and the third is not, because a defaulted boolean still needs a boolean when
  // its place is filled.
  const ErrorCase kCases[] = {
      {"one short", row, R"([1,1,1])", "invalid length 3, expected struct RosterRow with 4 elements"},
      {"empty", row, "[]", "invalid length 0, expected struct RosterRow with 4 elements"},
      {"too many names every element given", row, R"([1,1,1,"a","b","c"])",
       "invalid length 6, expected fewer elements in array"},
      {"element of the wrong type", row, R"(["1",1,1,"a"])",
       "invalid type: string \"1\", expected u32"},
      {"an optional last member must still be there", as(std::type_identity<storage::DraftKey>{}),
       R"(["S1","behavior"])", "invalid length 2, expected struct DraftKey with 3 elements"},
      {"a defaulted last member must still be there",
       as(std::type_identity<domain::ClassInput>{}),
       R"([null,null,"2-3","homeroom",2025,2,1,null,[]])",
       "invalid length 9, expected struct ClassInput with 10 elements"},
      {"null is no default", as(std::type_identity<storage::ModelPick>{}), R"(["m",null,null])",
       "invalid type: null, expected a boolean"},
      {"nested in a list", as(std::type_identity<domain::RosterImportInput>{}),
       R"({"classId":"C1","schoolYear":2025,"rows":[[1,1,1,"a"],[1,1]]})",
       "invalid length 2, expected struct RosterRow with 4 elements"},
      // Structures of only optional or defaulted keys are read only from an object.
      {"only optional keys", as(std::type_identity<domain::NoteQuery>{}), R"(["S1",null])",
       "invalid type: sequence, expected struct NoteQuery"},
      {"only a defaulted key", as(std::type_identity<storage::SectionSettings>{}), R"([[]])",
       "invalid type: sequence, expected struct SectionSettings"},
      {"neither array nor object", row, R"("1,1,1")",
       "invalid type: string \"1,1,1\", expected struct RosterRow"},
  };
  // The expected texts have no line or column, since the values were parsed before the reader saw
  // them. Wrong lengths count as data errors, like wrong types.
  for (const ErrorCase& c : kCases) {
    auto read = c.read(nlohmann::json::parse(c.document));
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().text(), c.expected) << c.name;
    EXPECT_EQ(read.error().kind, json::ErrorKind::kData) << c.name;
  }
}

// The same array form read straight from text, where errors have positions and an overlong array
// is reported differently.
TEST(JsonArrayFormTest, TextKeepsItsPositionsAndTrailingCharacters) {
  auto good = json::read_text<storage::ProfileSettings>(R"(["김교사","미르고",2025,1])");
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(*good, *json::read_text<storage::ProfileSettings>(kProfileObject));

  // In text the reader stops after the fourth element and finds a comma where the bracket should
  // be: `[1,1,1,"a"` fills columns 1 to 10, so the error is at 11. It is a syntax error here,
  // while a parsed value gives "expected fewer elements in array".
  auto longer = json::read_text<domain::RosterRow>(R"([1,1,1,"a",2])");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().kind, json::ErrorKind::kSyntax);
  EXPECT_EQ(longer.error().text(), "trailing characters at line 1 column 11");

  auto shorter = json::read_text<domain::RosterRow>("[1,\n1]");
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().text(),
            "invalid length 2, expected struct RosterRow with 4 elements at line 2 column 2");
}

}  // namespace
}  // namespace mireudam
