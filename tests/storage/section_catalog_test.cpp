/*
 * Checks the built-in list of record sections, the reader and writer behind it, and two lookups
 * made on a section: its label for a grade and its budget group for a subject. The reader is
 * strict, so one fault rejects the whole text, while the writer leaves out absent members. Several
 * tests pick built-in sections by position, so the file order checked in the first test matters to
 * the others too.
 */
#include "storage/section_catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "storage/builtin_catalogs.h"
#include "storage/section_keys.h"
#include "json/json_write.h"

namespace mireudam::storage {
namespace {

// Expects 2026 to be the only built-in year. Adding another year fails here first, in each test
// that calls this.
std::vector<SectionDef> builtin_2026() {
  const auto years = builtin_sections();
  EXPECT_EQ(years.size(), 1u);
  return years.at(2026);
}

TEST(SectionCatalogTest, BuiltInSectionsReadInFileOrderWithTheirLimits) {
  const std::vector<SectionDef> sections = builtin_2026();
  struct Row {
    const char* key;
    const char* label;
    ClassKind scope;
    bool per_class;
    std::uint32_t bytes;
    std::uint32_t chars;
    SectionUnit unit;
    std::optional<bool> hidden;
  };
  // Rows stand in file order. In each one the byte limit is three times the character limit, such
  // as 500 and 1500, which fits Hangul syllables at three bytes each in UTF-8. The last column
  // separates "hidden" from "not stated", which is not the same as false.
  const Row kRows[] = {
      {"subject_detail", "과목별 세부능력 및 특기사항", ClassKind::kSubject, true, 1500, 500,
       SectionUnit::kPerSubject, std::nullopt},
      {"subject_vocational", "전공실무 세부능력 및 특기사항", ClassKind::kSubject, true, 1500, 500,
       SectionUnit::kPerSemester, true},
      {"individual_detail", "개인별 세부능력 및 특기사항", ClassKind::kHomeroom, false, 1500, 500,
       SectionUnit::kPerYear, true},
      {"autonomy", "자율·자치활동", ClassKind::kHomeroom, false, 1500, 500, SectionUnit::kPerYear,
       std::nullopt},
      {"club", "동아리활동", ClassKind::kClub, true, 1500, 500, SectionUnit::kPerYear,
       std::nullopt},
      {"career", "진로활동", ClassKind::kHomeroom, false, 1500, 500, SectionUnit::kPerYear,
       std::nullopt},
      {"behavior", "행동특성 및 종합의견", ClassKind::kHomeroom, false, 900, 300,
       SectionUnit::kPerYear, std::nullopt},
      {"volunteer_item", "봉사활동 활동내용", ClassKind::kHomeroom, false, 150, 50,
       SectionUnit::kPerItem, true},
  };
  // Must be fatal, because the loop indexes both lists by the same number.
  ASSERT_EQ(sections.size(), std::size(kRows));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionDef& s = sections[i];
    const Row& row = kRows[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(s.key, row.key);
    EXPECT_EQ(s.label, row.label);
    EXPECT_EQ(s.scope, row.scope);
    EXPECT_EQ(s.per_class, row.per_class);
    EXPECT_EQ(s.limit, (LengthLimit{row.bytes, row.chars}));
    EXPECT_EQ(s.unit, row.unit);
    EXPECT_EQ(s.hidden_by_default, row.hidden);
    EXPECT_EQ(s.school_year, 2026u);
    EXPECT_EQ(s.source,
              "2026 학교생활기록부 기재요령(고) 참고자료 08 영역별 입력 가능 최대 글자수");
    EXPECT_TRUE(s.note.has_value());
    // Only the first section has a budget group, and only autonomy has labels by grade.
    EXPECT_EQ(s.budget_group.has_value(), i == 0);
    EXPECT_EQ(s.label_by_grade.has_value(), s.key == "autonomy");
  }
  // The group's key is a pattern. Its {subject} part is filled in when a subject is matched, as
  // the last test shows.
  EXPECT_EQ(sections[0].budget_group,
            (BudgetGroupDef{"common-{subject}",
                            {"공통국어", "공통수학", "공통영어", "통합사회", "통합과학", "한국사",
                             "과학탐구실험"},
                            "공통과목 1·2 합산 500자(1,500바이트)"}));
  EXPECT_EQ(sections[6].note, "2026 변경(2025는 500자)");
}

// Autonomy has a label of its own for grade 3, and grades 1 and 2 get the general one. Career has
// no labels by grade, so grade 3 gets its plain label.
TEST(SectionCatalogTest, LabelFollowsTheStudentsGrade) {
  const std::vector<SectionDef> sections = builtin_2026();
  const SectionDef& autonomy = sections[3];
  EXPECT_EQ(section_label_for_grade(autonomy, 3), "자율활동");
  EXPECT_EQ(section_label_for_grade(autonomy, 1), "자율·자치활동");
  EXPECT_EQ(section_label_for_grade(autonomy, 2), "자율·자치활동");
  EXPECT_EQ(section_label_for_grade(sections[5], 3), "진로활동");
}

// Goes from section to text, from text to section, and then round trip through both.
TEST(SectionCatalogTest, WrittenFormKeepsOnlyThePresentKeys) {
  const std::vector<SectionDef> sections = builtin_2026();
  // This section has neither labels by grade nor a budget group, and neither key appears, not even
  // as null.
  EXPECT_EQ(json::to_compact_text(write_section_def(sections[1])),
            R"({"key":"subject_vocational","label":"전공실무 세부능력 및 특기사항",)"
            R"("scope":"subject","perClass":true,"limit":{"bytes":1500,"chars":500},)"
            R"("unit":"per_semester","schoolYear":2026,"source":"2026 학교생활기록부 기재요령(고) )"
            R"(참고자료 08 영역별 입력 가능 최대 글자수","hiddenByDefault":true,)"
            R"("note":"전공실무과목은 학기별 500자. 「(학기) 과목명: … [능력단위: …] …」 형식"})");
  // The last literal uses the delimiter j because its text contains a closing bracket followed by
  // a quote, which would end an ordinary raw string early.
  EXPECT_EQ(
      json::to_compact_text(write_section_def(sections[0])["budgetGroup"]),
      R"({"key":"common-{subject}","subjects":["공통국어","공통수학","공통영어","통합사회",)"
      R"j("통합과학","한국사","과학탐구실험"],"note":"공통과목 1·2 합산 500자(1,500바이트)"})j");

  // The first section gives its members out of order and adds unknown ones (comment, and extra
  // inside limit), which are dropped. Its scope uses the object form {"club":null}, which reads
  // like the plain word. A null note or budgetGroup counts as absent. Zero limits, year zero and
  // an empty source are accepted.
  const auto read = read_section_defs(
      R"([{"note":null,"hiddenByDefault":false,"source":"s","schoolYear":2026,"unit":"per_item",)"
      R"("limit":{"chars":1,"bytes":3,"extra":0},"perClass":false,"scope":{"club":null},)"
      R"("labelByGrade":{"3":"c","1":"a"},"label":"L","key":"k","comment":"dropped",)"
      R"("budgetGroup":{"key":"g","subjects":[]}},)"
      R"({"key":"k","label":"L","scope":"homeroom","perClass":true,"limit":{"bytes":0,"chars":0},)"
      R"("unit":"per_year","schoolYear":0,"source":"","budgetGroup":null}])");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 2u);  // one key twice: both kept
  // Written back, the members are in their fixed order and grades are sorted. The false in
  // hiddenByDefault stays, because it was stated.
  EXPECT_EQ(json::to_compact_text(write_section_def((*read)[0])),
            R"({"key":"k","label":"L","labelByGrade":{"1":"a","3":"c"},"scope":"club",)"
            R"("perClass":false,"limit":{"bytes":3,"chars":1},"unit":"per_item","schoolYear":2026,)"
            R"("source":"s","budgetGroup":{"key":"g","subjects":[]},"hiddenByDefault":false})");
  EXPECT_EQ(json::to_compact_text(write_section_def((*read)[1])),
            R"({"key":"k","label":"L","scope":"homeroom","perClass":true,)"
            R"("limit":{"bytes":0,"chars":0},"unit":"per_year","schoolYear":0,"source":""})");
  // Written back, each section reads as itself.
  for (const SectionDef& section : builtin_2026()) {
    SCOPED_TRACE(section.key);
    // The reader takes a list, so a single section is wrapped in brackets.
    const std::string text = "[" + json::to_compact_text(write_section_def(section)) + "]";
    EXPECT_EQ(read_section_defs(text).value().at(0), section);
  }
}

// Each case breaks a single thing in an otherwise valid one-section list and names a part of the
// expected message.
TEST(SectionCatalogTest, AnyFaultMakesTheWholeFileUnreadable) {
  // The cases are put together from these pieces. The head ends with a comma and the tail starts
  // with unit, so whatever goes between has to end with a comma.
  const std::string head = R"([{"key":"k","label":"L","scope":"homeroom","perClass":false,)";
  const std::string tail = R"("unit":"per_year","schoolYear":2026,"source":"s"}])";
  const std::string limit = R"("limit":{"bytes":1500,"chars":500},)";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Numbers are held to whole 32-bit values: 1500.0 is refused although it has no real fraction,
  // and 4294967296 is one more than the largest allowed. A null is refused for a required member,
  // and a repeated key is an error even if both values agree.
  const Case kCases[] = {
      {"top level object", R"({"key":"k"})", "invalid type: map, expected a sequence"},
      {"limit missing", head + tail, "missing field `limit`"},
      {"limit null", head + R"("limit":null,)" + tail, "invalid type: null, expected struct"},
      {"limit without chars", head + R"("limit":{"bytes":900},)" + tail, "missing field `chars`"},
      {"bytes with a fraction", head + R"("limit":{"bytes":1500.0,"chars":500},)" + tail,
       "invalid type: floating point `1500.0`, expected u32"},
      {"bytes too large", head + R"("limit":{"bytes":4294967296,"chars":500},)" + tail,
       "invalid value"},
      {"perClass null",
       R"([{"key":"k","label":"L","scope":"homeroom","perClass":null,)" + limit + tail,
       "invalid type: null, expected a boolean"},
      {"scope outside its list",
       R"([{"key":"k","label":"L","scope":"school","perClass":false,)" + limit + tail,
       "unknown variant `school`"},
      {"unit outside its list",
       head + limit + R"("unit":"per_term","schoolYear":2026,"source":"s"}])",
       "unknown variant `per_term`"},
      {"negative year", head + limit + R"("unit":"per_year","schoolYear":-1,"source":"s"}])",
       "invalid value: integer `-1`"},
      {"year with a fraction",
       head + limit + R"("unit":"per_year","schoolYear":2026.5,"source":"s"}])", "expected u32"},
      {"budget group without subjects", head + limit + R"("budgetGroup":{"key":"g"},)" + tail,
       "missing field `subjects`"},
      {"key given twice", head + limit + R"("key":"k",)" + tail, "duplicate field `key`"},
      {"text after the list", head + limit + tail + " x", "trailing characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = read_section_defs(c.text);
    ASSERT_FALSE(read);
    // Searches for a part of the message, so wording around it may differ. The position must be
    // known for each fault, missing members included.
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().text();
    EXPECT_TRUE(read.error().has_position());
  }
  // An empty list is valid and differs from a fault.
  EXPECT_TRUE(read_section_defs("[]").value().empty());
}

// Subject names are matched against the group's list after spaces and a trailing number are taken
// off, and the matched name fills the group's key. "공통 국어 2" thus becomes 공통국어 and gives
// common-공통국어.
TEST(SectionCatalogTest, BudgetGroupOfTheBuiltInSubjectSection) {
  const std::vector<SectionDef> sections = builtin_2026();
  struct Case {
    std::optional<std::string_view> subject;
    std::optional<std::string> expected;
  };
  // The number may be a digit or a Roman numeral character such as U+2161, and the spaces include
  // the ideographic and the no-break space. 국어 is merely part of a listed name and does not match,
  // and nothing is left of "2" once its number is gone.
  const Case kCases[] = {
      {"공통국어1", "common-공통국어"},
      {"공통 국어 2", "common-공통국어"},
      {"공통국어\u2161", "common-공통국어"},
      {"\u3000공통\t수학\u00a0Ⅰ", "common-공통수학"},
      {"과학탐구실험", "common-과학탐구실험"},
      {"국어", std::nullopt},
      {"2", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject.value_or("(none)"));
    EXPECT_EQ(budget_subject_match(sections[0], c.subject), c.expected);
  }
  EXPECT_EQ(budget_subject_match(sections[5], "공통국어1"), std::nullopt);  // no group
}

}  // namespace
}  // namespace mireudam::storage
