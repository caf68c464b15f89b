/*
 * Checks the way back from placeholders in an answer to the original values. Each placeholder
 * found in the answer is resolved against the replacement rows, and a single clear original is put
 * in place with the following Korean particle adjusted to it. Whatever is personal, ambiguous or
 * not in the rows stays as written, usually with a warning. Warnings are compared as whole
 * sentences and collected without repeats, and students other than the request's own are reported
 * separately.
 */
#include "deid/restore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deid/arg_text.h"
#include "deid/placeholder_lookup.h"

namespace mireudam::deid {
namespace {

using K = ReplacementKind;
using W = AiWarningCode;
using Rows = std::vector<Replacement>;
using Outcome = PlaceholderLookup::Outcome;

// The placeholder comes first here, while `Replacement` itself takes the original before the
// placeholder.
Replacement student(std::string placeholder, std::string name, std::uint32_t count = 1) {
  return {K::kStudentName, std::move(name), std::move(placeholder), count};
}

// Takes the form as written in the answer first and the listed key second, since the warning
// quotes both.
std::string variant(const std::string& written, const std::string& key) {
  return "'" + written + "'을(를) '" + key + "'(으)로 보고 되살렸습니다.";
}
std::string unknown(const std::string& written) {
  return "'" + written +
         "'은(는) 이 요청에서 쓴 자리표시가 아니라 그대로 두었습니다. 확인해 주세요.";
}
// The key is the full alias that opens the list, not the short number that was left alone.
std::string short_list(const std::string& key) {
  return "'" + key +
         "' 뒤에 줄여 쓴 번호가 있지만 날짜·수량일 수도 있어 이름으로 바꾸지 않았습니다. 확인해 "
         "주세요.";
}
const std::string kPhoneKept =
    "'[전화]'은(는) 개인정보라 되살리지 않았습니다. 꼭 필요하면 직접 고쳐 쓰세요.";
const std::string kSharedNameKept =
    "'[이름]'은(는) 같은 이름의 학생이 여럿이라 가린 이름이어서 되살리지 않았습니다. 필요하면 "
    "직접 고쳐 쓰세요.";
std::string several(const std::string& key) {
  return "'" + key + "'에 해당하는 원래 값이 여러 개라 되살리지 않았습니다. 직접 고쳐 주세요.";
}

TEST(RestoreTest, ChoosesTheParticleAfterTheRestoredName) {
  struct Case {
    const char* name;
    Rows rows;
    std::string answer;
    std::string restored;
  };
  // The particle follows the last sound of the restored name. 이하루 ends in a vowel and takes 는, 김보람
  // ends in a consonant and takes 은, and 최가을 takes 로 because ㄹ behaves like a vowel there. In 이다
  // and 으로써 another syllable follows, so the text is not treated as a particle. Kim is read by its
  // last letter, but Kim2 gives no reading and 는 stays.
  const Case kCases[] = {
      {"no final consonant", {student("학생A", "이하루")}, "학생A는 왔다", "이하루는 왔다"},
      {"final consonant", {student("학생A", "김보람")}, "학생A는 왔다", "김보람은 왔다"},
      {"ㄹ takes 로", {student("학생B", "최가을")}, "학생B로 정했다", "최가을로 정했다"},
      {"other final takes 으로", {student("학생B", "김보람")}, "학생B로", "김보람으로"},
      {"으로 to 로", {student("학생B", "이하루")}, "학생B으로.", "이하루로."},
      {"object and subject",
       {student("학생A", "이하루")},
       "학생A을 학생A이 학생A과",
       "이하루를 이하루가 이하루와"},
      {"이 before a syllable stays", {student("학생A", "김보람")}, "학생A이다", "김보람이다"},
      {"으로써 stays", {student("학생A", "이하루")}, "학생A으로써", "이하루으로써"},
      {"a Latin letter read aloud", {student("학생A", "Kim")}, "학생A는", "Kim은"},
      {"not a letter at the end", {student("학생A", "Kim2")}, "학생A는", "Kim2는"},
      {"number alias", {student("학생07", "김보람")}, "학생07는", "김보람은"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UnmaskResult result = unmask_answer(c.answer, c.rows, "학생A");
    EXPECT_EQ(result.text, c.restored);
    // An exact placeholder restores silently, even when its particle had to change.
    EXPECT_TRUE(result.warnings.empty());
  }
}

TEST(RestoreTest, VariantsUnknownFormsAndPersonalPlaceholders) {
  // 학생AB and 학생07 are listed so that the cases below can show when a listed alias is still left
  // alone.
  const Rows rows = {student("학생A", "이하루"),
                     student("학생AB", "박하늘"),
                     student("학생07", "최가을"),
                     {K::kPhone, "010-1234-5678", "[전화]", 2},
                     {K::kExtra, "꿈나무", "[기타1]", 1}};
  struct Case {
    const char* name;
    std::string answer;
    std::string restored;
    std::vector<AiWarning> warnings;
  };
  // One letter after a space or in full width is accepted as a variant, but a spaced pair such as
  // 학생 AB is not, even though 학생AB is listed. 학생07명 and 학생07% read as quantities and stay. An
  // unlisted single letter such as 학생Z earns a warning, whereas 학생AI, 학생ABC and the unlisted 학생09
  // pass as ordinary text without one.
  const Case kCases[] = {
      {"space after 학생",
       "학생 A는",
       "이하루는",
       {{W::kPlaceholderVariant, variant("학생 A", "학생A")}}},
      {"tab after 학생",
       "학생\tA",
       "이하루",
       {{W::kPlaceholderVariant, variant("학생\tA", "학생A")}}},
      {"full-width letter",
       "학생Ａ가",
       "이하루가",
       {{W::kPlaceholderVariant, variant("학생Ａ", "학생A")}}},
      {"spaced pair though listed",
       "학생 AB",
       "학생 AB",
       {{W::kUnknownPlaceholder, unknown("학생 AB")}}},
      {"pair without space", "학생AB와", "박하늘과", {}},
      {"codes and counters are text",
       "학생AI와 학생OK, 학생07명 학생07%",
       "학생AI와 학생OK, 학생07명 학생07%",
       {}},
      {"longer letter runs are text", "학생ABC 학생Ab 학생Aｂ", "학생ABC 학생Ab 학생Aｂ", {}},
      {"phone in every form, one warning",
       "［ 전화 ］, [전화], [ 전화]",
       "［ 전화 ］, [전화], [ 전화]",
       {{W::kOther, kPhoneKept}}},
      {"shared given name", "[이름]이가", "[이름]이가", {{W::kOther, kSharedNameKept}}},
      {"extra term variant",
       "[기타 １]",
       "꿈나무",
       {{W::kPlaceholderVariant, variant("[기타 １]", "[기타1]")}}},
      {"zero-padded extra is its own key",
       "[기타01]",
       "[기타01]",
       {{W::kUnknownPlaceholder, unknown("[기타01]")}}},
      {"unknown label once",
       "학생Z 학생Z와 학생Z",
       "학생Z 학생Z와 학생Z",
       {{W::kUnknownPlaceholder, unknown("학생Z")}}},
      {"unlisted number alias is text", "학생09는", "학생09는", {}},
      {"empty answer", "", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UnmaskResult result = unmask_answer(c.answer, rows, "학생A");
    EXPECT_EQ(result.text, c.restored);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

TEST(RestoreTest, ShortListsOfNumberAliases) {
  const Rows rows = {student("학생07", "최가을"), student("학생08", "김보람")};
  struct Case {
    std::string answer;
    std::string restored;
    bool warned;
  };
  // After a full alias, a bare number is restored if it is listed and nothing suggests a quantity.
  // 08명 and 08.5 do suggest one, so they stay with a warning, while the full stop in "08." just
  // ends the sentence. 99 is in no row and stays silently. In "08, 99" the unlisted 99 makes the
  // whole tail doubtful, so 08 stays as well.
  const Case kCases[] = {
      {"학생07, 08은 왔다", "최가을, 김보람은 왔다", false},
      {"학생07, 08명", "최가을, 08명", true},
      {"학생07, 08.5", "최가을, 08.5", true},
      {"학생07, 08.", "최가을, 김보람.", false},
      {"학생07, 08.\n다음", "최가을, 김보람.\n다음", false},
      {"학생07, 99", "최가을, 99", false},
      {"학생07, 08, 99", "최가을, 08, 99", true},
      {"학생07·08의 발표", "최가을·김보람의 발표", false},
      {"(학생07，08)", "(최가을，김보람)", false},
      {"학생07는, 08를", "최가을은, 김보람을", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    // Leaving out the own alias has no effect on the restored text or the warnings checked here.
    const UnmaskResult result = unmask_answer(c.answer, rows, std::nullopt);
    EXPECT_EQ(result.text, c.restored);
    const std::vector<AiWarning> warned = {{W::kOther, short_list("학생07")}};
    EXPECT_EQ(result.warnings, c.warned ? warned : std::vector<AiWarning>{});
  }
}

TEST(RestoreTest, ResolvesEachPlaceholderToOneOriginal) {
  const Replacement given_bo{K::kGivenName, "보람", "학생B", 2};
  struct Case {
    const char* name;
    Rows rows;
    std::string key;
    PlaceholderLookup expected;
  };
  // For a student, a full name that was used comes first, then a given name that was used, then
  // the full name even with count 0. Two different candidates at the same step make the result
  // ambiguous and leave the value empty. Schools take their first row whatever its count. Teacher
  // rows that differ in spacing alone count as one person.
  const Case kCases[] = {
      {"full name replaced somewhere",
       {given_bo, student("학생B", "김보람")},
       "학생B",
       {Outcome::kFound, "김보람"}},
      {"only the given name replaced",
       {student("학생B", "김보람", 0), given_bo},
       "학생B",
       {Outcome::kFound, "보람"}},
      {"nothing replaced",
       {student("학생B", "김보람", 0), {K::kGivenName, "보람", "학생B", 0}},
       "학생B",
       {Outcome::kFound, "김보람"}},
      {"two students share the last label",
       {student("학생ZZ", "김가"), student("학생ZZ", "이나")},
       "학생ZZ",
       {Outcome::kAmbiguous, ""}},
      {"two given names used",
       {student("학생B", "김보람", 0), given_bo, {K::kGivenName, "보라", "학생B", 1}},
       "학생B",
       {Outcome::kAmbiguous, ""}},
      {"given name without a student row", {given_bo}, "학생B", {Outcome::kFound, "보람"}},
      {"several school rows: first",
       {{K::kSchool, "한빛고등학교", "[학교명]", 0}, {K::kSchool, "한빛고", "[학교명]", 3}},
       "[학교명]",
       {Outcome::kFound, "한빛고등학교"}},
      {"one teacher written apart",
       {{K::kTeacher, "박지성", "[교사]", 1}, {K::kTeacher, "박 지성", "[교사]", 1}},
       "[교사]",
       {Outcome::kFound, "박지성"}},
      {"two teachers",
       {{K::kTeacher, "박지성", "[교사]", 1}, {K::kTeacher, "김은정", "[교사]", 1}},
       "[교사]",
       {Outcome::kAmbiguous, ""}},
      {"one teacher value twice",
       {{K::kTeacher, "박지성", "[교사]", 1}, {K::kTeacher, "박지성", "[교사]", 0}},
       "[교사]",
       {Outcome::kFound, "박지성"}},
      {"not in the list", {student("학생B", "김보람")}, "학생C", {Outcome::kNotInList, ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_placeholder(c.rows, c.key), c.expected);
  }
  // These calls pick rows by position in `kCases`, so inserting or moving a case changes what they
  // count. Case 4 has 보람 and 보라 both in use, which gives 2. Case 2 has one given name with count
  // 0, which gives 0 among used rows and 1 among all.
  EXPECT_EQ(count_distinct_values(kCases[4].rows, "학생B", K::kGivenName, RowCounting::kUsedOnly),
            2u);
  EXPECT_EQ(count_distinct_values(kCases[2].rows, "학생B", K::kGivenName, RowCounting::kUsedOnly),
            0u);
  EXPECT_EQ(count_distinct_values(kCases[2].rows, "학생B", K::kGivenName, RowCounting::kAll), 1u);
}

TEST(RestoreTest, SeveralValuesStayAsWrittenAndOtherStudentsAreListedOnce) {
  const Rows rows = {student("학생A", "이하루"),
                     student("학생B", "김보람"),
                     {K::kGivenName, "가을", "학생C", 1},
                     {K::kTeacher, "박지성", "[교사]", 1},
                     {K::kTeacher, "박 지성", "[교사]", 1},
                     {K::kSchool, "한빛고", "[학교명]", 1}};
  // 학생A is passed as the own alias and is therefore not reported. 학생B occurs twice but is listed
  // once. 학생C is known by a given-name row alone: its text is restored, yet it does not appear
  // among the other students.
  const UnmaskResult result =
      unmask_answer("학생A와 학생B, 학생B, 학생C는 [교사]와 [학교명]에서", rows, "학생A");
  EXPECT_EQ(result.text, "이하루와 김보람, 김보람, 가을은 박지성과 한빛고에서");
  EXPECT_EQ(result.warnings, std::vector<AiWarning>{});
  EXPECT_EQ(result.other_students, std::vector<std::string>{"김보람"});

  // Without an own alias the request's student is another student too.
  EXPECT_EQ(unmask_answer("학생B 학생A", rows, std::nullopt).other_students,
            (std::vector<std::string>{"김보람", "이하루"}));
}

// The teacher's full name and its spaced or given-name forms are one person: the full name comes
// back; two teachers' names under one placeholder still stay as written.
TEST(RestoreTest, TheTeachersFormsComeBackAsTheFullName) {
  struct Case {
    const char* name;
    Rows rows;
    std::string restored;
    std::vector<AiWarning> warnings;
  };
  // The longer form wins even where the given name has the higher count, 2 against 1 in the first
  // case. A full name known only with a space comes back with that space. For two teachers both
  // placeholders stay, and the two places share one warning.
  const Case kCases[] = {
      {"full and given name",
       {{K::kTeacher, "박지성", "[교사]", 1}, {K::kTeacher, "지성", "[교사]", 2}},
       "박지성 선생님과 박지성이",
       {}},
      {"spaced and given name",
       {{K::kTeacher, "박 지성", "[교사]", 1}, {K::kTeacher, "지성", "[교사]", 1}},
       "박 지성 선생님과 박 지성이",
       {}},
      {"two teachers",
       {{K::kTeacher, "박지성", "[교사]", 1}, {K::kTeacher, "김은정", "[교사]", 1}},
       "[교사] 선생님과 [교사]가",
       {{W::kOther, several("[교사]")}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UnmaskResult result = unmask_answer("[교사] 선생님과 [교사]가", c.rows, std::nullopt);
    EXPECT_EQ(result.text, c.restored);
    EXPECT_EQ(result.warnings, c.warnings);
    EXPECT_EQ(result.other_students, std::vector<std::string>{});
  }
}

TEST(RestoreTest, SingleStudentReplyFieldsShareTheRunsWarnings) {
  const Rows rows = {student("학생A", "김보람")};
  // The list already holds the warning for 학생Z, as if an earlier field of the same run had raised
  // it.
  std::vector<AiWarning> warnings = {{W::kUnknownPlaceholder, unknown("학생Z")}};
  // The context refers to the caller's `warnings`, so what the calls below add can be read from
  // that vector afterwards. It must outlive the context.
  RestoreContext context{rows, warnings};
  EXPECT_EQ(unmask_single_student_reply(nlohmann::json("학생A는 학생Z와"), context),
            "김보람은 학생Z와");
  EXPECT_EQ(unmask_single_student_reply(nlohmann::json("학생Y"), context), "학생Y");
  // Fields that are not text are first turned into text: a number keeps its digits and an object
  // becomes empty.
  EXPECT_EQ(unmask_single_student_reply(nlohmann::json(12), context), "12");
  EXPECT_EQ(unmask_single_student_reply(nlohmann::json::object(), context), "");
  // 학생Z was met again but not added again, and 학생Y went to the end.
  EXPECT_EQ(warnings, (std::vector<AiWarning>{{W::kUnknownPlaceholder, unknown("학생Z")},
                                              {W::kUnknownPlaceholder, unknown("학생Y")}}));
}

TEST(RestoreTest, ArgumentValuesAsText) {
  struct Case {
    nlohmann::json value;
    std::string text;
  };
  // Scalars become their JSON spelling, and null, arrays and objects become an empty string.
  // `array` and `object` are called by name because nlohmann would otherwise guess the type from
  // the braces.
  const Case kCases[] = {
      {nullptr, ""},
      {true, "true"},
      {false, "false"},
      {12, "12"},
      {-3, "-3"},
      {1.5, "1.5"},
      {"학생A", "학생A"},
      {nlohmann::json::array({"a"}), ""},
      {nlohmann::json::object({{"a", 1}}), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(arg_as_text(&c.value), c.text);
  }
  // A null pointer, meaning no value at all, gives the same empty text as a JSON null.
  EXPECT_EQ(arg_as_text(nullptr), "");
}

}  // namespace
}  // namespace mireudam::deid
