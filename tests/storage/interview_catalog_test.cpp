// The interview question set and the card list: the built-in files and the readers' rules.
#include <gtest/gtest.h>

#include <string>

#include "storage/builtin_catalogs.h"
#include "storage/interview_set.h"
#include "storage/taxonomy.h"
#include "storage/template_enums.h"

namespace mireudam::storage {
namespace {

// The whole question list is compared by position against a table, and fields that just some
// questions carry are then checked one by one by index. Adding, removing or moving a built-in
// question therefore means changing the table and the indexes after the loop together.
TEST(InterviewCatalogTest, BuiltInQuestionsReadInOrder) {
  const auto years = builtin_interview_sets();
  ASSERT_EQ(years.size(), 1u);
  // The reference points into years, so years must stay a named local. If the one entry has
  // another key, at() throws and the test fails there.
  const InterviewSet& set = years.at(2026);
  EXPECT_EQ(set.schema_version, 1u);
  EXPECT_EQ(set.school_year, 2026u);
  struct Row {
    const char* id;
    const char* section;
    InterviewKind kind;
    std::optional<InterviewOptionSource> options;
    bool required;
    bool mapped;
  };
  using K = InterviewKind;
  using O = InterviewOptionSource;
  // Row order is part of the expectation. Just b1_traits has no note mapping, and just the two q_
  // rows have an empty section; the loop treats both cases separately.
  const Row kRows[] = {
      {"b1_traits", "behavior", K::kCards, O::kTraits, false, false},
      {"b2_scene", "behavior", K::kText, O::kActivities, true, true},
      {"b3_change", "behavior", K::kChange, std::nullopt, true, true},
      {"a1_role", "autonomy", K::kRole, O::kRoles, true, true},
      {"a2_scene", "autonomy", K::kText, O::kActivities, true, true},
      {"c1_interest", "career", K::kText, O::kCareerSources, true, true},
      {"c2_change", "career", K::kChange, std::nullopt, true, true},
      {"k1_scene", "club", K::kText, O::kActivities, false, true},
      {"x1_concern", "behavior", K::kConcern, O::kConcernKinds, false, true},
      {"q_quote", "", K::kAttach, std::nullopt, false, true},
      {"q_artifact", "", K::kAttach, std::nullopt, false, true},
  };
  // The size check is fatal because the loop indexes set.questions by row number; a shorter list
  // would be read past its end.
  ASSERT_EQ(set.questions.size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const InterviewQuestion& q = set.questions[i];
    SCOPED_TRACE(kRows[i].id);
    EXPECT_EQ(q.id, kRows[i].id);
    EXPECT_EQ(q.section, kRows[i].section);
    EXPECT_EQ(q.kind, kRows[i].kind);
    EXPECT_EQ(q.options, kRows[i].options);
    EXPECT_EQ(q.required, kRows[i].required);
    // This check is fatal because the lines after the loop dereference note_mapping of questions
    // 1, 5, 8, 9 and 10 without testing it first. The table marks those five as mapped, so
    // reaching them means the mapping exists.
    ASSERT_EQ(q.note_mapping.has_value(), kRows[i].mapped);
    // A question with a section must map to exactly that section, with teacher observation as its
    // default source. The q_ rows have no section to compare with, so their empty key lists are
    // checked after the loop.
    if (q.note_mapping && !q.section.empty()) {
      EXPECT_EQ(q.note_mapping->section_keys, std::vector<std::string>{q.section});
      EXPECT_EQ(q.note_mapping->source_type, NoteSourceType::kTeacherObservation);
    }
  }
  // Index 1 is b2_scene. Its title keeps {trait} as literal text in the set, and repeat_for holds
  // the id of the card question at index 0, so renaming b1_traits means changing this question as
  // well.
  const InterviewQuestion& scene = set.questions[1];
  EXPECT_EQ(
      scene.title,
      "「{trait}」이(가) 드러난 장면 하나를 적어 주세요. 언제, 어떤 활동에서, 무엇을 했나요?");
  EXPECT_EQ(scene.repeat_for, "b1_traits");
  EXPECT_EQ(scene.min_chars, 20u);
  EXPECT_EQ(scene.ask_when, true);
  EXPECT_EQ(scene.note_mapping->polarity, NotePolarity::kPositive);
  EXPECT_EQ(scene.note_mapping->domain, "행동");
  EXPECT_EQ(set.questions[0].max_select, 3u);
  EXPECT_EQ(set.questions[2].field_labels, (std::vector<std::string>{"학기 초", "지금"}));
  // Index 5 is c1_interest. The loop has already shown that its default source is teacher
  // observation; this map names the single option with another source. The key must be spelled
  // exactly like the entry in the card list's career sources.
  EXPECT_EQ(set.questions[5].note_mapping->source_type_by_option,
            (std::map<std::string, NoteSourceType>{{"진로 상담", NoteSourceType::kCounseling}}));
  EXPECT_EQ(set.questions[7].condition, InterviewCondition::kClubMember);
  EXPECT_EQ(set.questions[8].condition, InterviewCondition::kAskConcern);
  EXPECT_EQ(set.questions[8].note_mapping->polarity, NotePolarity::kConcern);
  EXPECT_EQ(set.questions[9].note_mapping->field, InterviewNoteField::kQuote);
  EXPECT_TRUE(set.questions[9].note_mapping->section_keys.empty());
  EXPECT_EQ(set.questions[10].note_mapping->field, InterviewNoteField::kArtifact);
  EXPECT_EQ(set.questions[10].encourage, "발화나 결과물이 있으면 글이 그 학생만의 것이 됩니다.");
}

// Wraps one question in an otherwise valid set, so a refusal comes from the question itself. The
// argument must be a complete JSON object, closing brace included.
std::string set_of(const std::string& question) {
  return R"({"schemaVersion":1,"schoolYear":2026,"questions":[)" + question + "]}";
}

// Accepted forms come first, then a table of texts that must be refused with a given message.
TEST(InterviewCatalogTest, QuestionReaderRules) {
  // An enumeration value may also be written as an object whose one key is the variant and whose
  // value is null, here {"cards":null}. The unknown key comment is skipped, and maxSelect 0 is
  // kept as a given value instead of being taken as absent.
  const auto bare =
      parse_interview_set(set_of(R"({"id":"q","section":"","title":" t ","kind":{"cards":null},)"
                                 R"("required":false,"options":null,"maxSelect":0,"comment":1,)"
                                 R"("noteMapping":null})"));
  ASSERT_TRUE(bare) << bare.error().text();
  const InterviewQuestion& q = bare->questions.at(0);
  EXPECT_EQ(q.kind, InterviewKind::kCards);
  EXPECT_EQ(q.title, " t ");  // never trimmed
  EXPECT_EQ(q.max_select, 0u);
  // Options and noteMapping were given as null and the others were left out; both must end as
  // empty optionals. For ask_when this tests presence, not the boolean inside.
  EXPECT_FALSE(q.options || q.help || q.repeat_for || q.min_chars || q.ask_when || q.placeholder ||
               q.note_mapping || q.field_labels || q.condition || q.encourage);

  // A null sourceTypeByOption becomes an empty map, since that member is no optional. The
  // sectionKeys list may be empty here, but the refusal table shows that the key itself must be
  // there.
  const auto mapped = parse_interview_set(set_of(
      R"({"id":"q","section":"club","title":"t","kind":"attach","required":false,)"
      R"("noteMapping":{"sectionKeys":[],"sourceTypeByOption":null,"field":{"quote":null}}})"));
  ASSERT_TRUE(mapped) << mapped.error().text();
  EXPECT_TRUE(mapped->questions[0].note_mapping->source_type_by_option.empty());
  EXPECT_EQ(mapped->questions[0].note_mapping->field, InterviewNoteField::kQuote);

  // Left open on purpose: it ends in a comma and lacks kind and required, so a case appends the
  // remaining keys and the closing brace. It already holds a title, which is what makes the case
  // "title twice" a duplicate.
  const std::string head = R"({"id":"q","section":"","title":"t",)";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The message is searched for as a part of the error text, so the empty one for "kind null"
  // matches anything and that case checks just refusal and position. 4294967296 is 2^32, one above
  // the largest 32-bit unsigned value. Variant names are case-sensitive, which is why "Cards"
  // fails where "cards" reads.
  const Case kCases[] = {
      {"no required", set_of(head + R"("kind":"text"})"), "missing field `required`"},
      {"maxSelect negative", set_of(head + R"("kind":"cards","required":false,"maxSelect":-1})"),
       "invalid value: integer `-1`"},
      {"maxSelect with a fraction",
       set_of(head + R"("kind":"cards","required":false,"maxSelect":2.5})"),
       "invalid type: floating point `2.5`"},
      {"minChars too large",
       set_of(head + R"("kind":"text","required":false,"minChars":4294967296})"), "expected u32"},
      {"kind capitalised", set_of(head + R"("kind":"Cards","required":false})"),
       "unknown variant `Cards`"},
      {"kind single", set_of(head + R"("kind":"single","required":false})"),
       "unknown variant `single`"},
      {"kind null", set_of(head + R"("kind":null,"required":false})"), ""},
      {"options activity", set_of(head + R"("kind":"text","required":false,"options":"activity"})"),
       "unknown variant `activity`"},
      {"condition unknown",
       set_of(head + R"("kind":"text","required":false,"condition":"always"})"),
       "unknown variant `always`"},
      {"mapping without sectionKeys",
       set_of(head + R"("kind":"text","required":false,"noteMapping":{"domain":"행동"}})"),
       "missing field `sectionKeys`"},
      {"mapping source type unknown",
       set_of(head + R"("kind":"text","required":false,)"
                     R"("noteMapping":{"sectionKeys":[],"sourceTypeByOption":{"a":"talk"}}})"),
       "unknown variant `talk`"},
      {"title twice", set_of(head + R"("title":"t","kind":"text","required":false})"),
       "duplicate field `title`"},
      {"questions not a list", R"({"schemaVersion":1,"schoolYear":2026,"questions":{}})",
       "invalid type: map, expected a sequence"},
      {"text after the object", set_of(head + R"("kind":"text","required":false})") + "[]",
       "trailing characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_interview_set(c.text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().text();
    // A missing key has no place of its own in the text, yet its error must carry a position like
    // the syntax and type errors do.
    EXPECT_TRUE(read.error().has_position());
  }
}

// Sizes together with the first and last entries pin the longer lists without repeating them,
// while roles and career sources are compared in full, order included.
TEST(InterviewCatalogTest, BuiltInCardListReads) {
  const auto years = builtin_taxonomies();
  ASSERT_EQ(years.size(), 1u);
  const Taxonomy& t = years.at(2026);
  EXPECT_EQ(t.schema_version, 1u);
  EXPECT_EQ(t.school_year, 2026u);
  ASSERT_EQ(t.traits.size(), 12u);
  EXPECT_EQ(t.traits.front(),
            (TraitDef{"diligence", "성실·책임", "맡은 일을 끝까지, 기한을 지킴"}));
  EXPECT_EQ(t.traits.back(), (TraitDef{"service", "봉사·참여", "학급·학교 일에 자발적으로 참여"}));
  ASSERT_EQ(t.concern_kinds.size(), 5u);
  EXPECT_EQ(t.concern_kinds[3], (CodeLabel{"rules", "규칙 위반"}));
  EXPECT_EQ(t.roles, (std::vector<std::string>{"학급 회장", "학급 부회장", "전교 학생회",
                                               "부서장(학급)", "모둠장", "1인 1역", "없음"}));
  EXPECT_EQ(t.career_sources,
            (std::vector<std::string>{"진로 상담", "진로 검사", "진로 수업·특강", "체험·탐방",
                                      "독서", "동아리", "스스로 조사"}));
  // Competencies are optional in a card list, so presence is checked fatally before the pointer
  // access below.
  ASSERT_TRUE(t.competencies);
  ASSERT_EQ(t.competencies->size(), 10u);
  EXPECT_EQ(t.competencies->front(),
            (CompetencyDef{"academic_achievement", "학업역량", "학업성취도"}));
  EXPECT_EQ(t.competencies->back(),
            (CompetencyDef{"community_leadership", "공동체역량", "리더십"}));
}

TEST(InterviewCatalogTest, CardListReaderRules) {
  // The shared tail has neither a leading comma nor a closing brace; the texts below add both
  // around it.
  const std::string lists = R"("roles":[],"careerSources":[])";
  // Blank and empty strings are accepted as they stand, so the reader checks presence and type,
  // not content. A concern kind has no hint, so the extra key is dropped, and leaving out
  // competencies is allowed.
  const auto read = parse_taxonomy(
      R"({"schemaVersion":1,"schoolYear":2026,"traits":[{"code":" ","label":"","hint":""}],)"
      R"("concernKinds":[{"code":"a","label":"b","hint":"dropped"}],)" +
      lists + "}");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->traits[0].code, " ");
  EXPECT_EQ(read->concern_kinds[0], (CodeLabel{"a", "b"}));
  EXPECT_FALSE(read->competencies);

  const std::string head = R"({"schemaVersion":1,"schoolYear":2026,)";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Every list named here is required and must be an array: {} is refused even though it is as
  // empty as []. A repeated key is an error, not a case of the last value winning.
  const Case kCases[] = {
      {"trait without hint",
       head + R"("traits":[{"code":"c","label":"l"}],"concernKinds":[],)" + lists + "}",
       "missing field `hint`"},
      {"no roles", head + R"("traits":[],"concernKinds":[],"careerSources":[]})",
       "missing field `roles`"},
      {"traits an object", head + R"("traits":{},"concernKinds":[],)" + lists + "}",
       "invalid type: map, expected a sequence"},
      {"concern kind without label",
       head + R"("traits":[],"concernKinds":[{"code":"c"}],)" + lists + "}",
       "missing field `label`"},
      {"code twice",
       head + R"("traits":[{"code":"c","code":"d","label":"l","hint":""}],)" +
           R"("concernKinds":[],)" + lists + "}",
       "duplicate field `code`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto failed = parse_taxonomy(c.text);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find(c.message), std::string::npos) << failed.error().text();
  }
}

// Both spellings of an enumeration are accepted, the plain string and the object with a null
// value, but the variant name must match in case.
TEST(InterviewCatalogTest, TemplateEnumerationsAreExactTexts) {
  EXPECT_EQ(json::read_text<TemplateKind>(R"("summarize")").value(), TemplateKind::kSummarize);
  EXPECT_EQ(json::read_text<TemplateKind>(R"({"draft":null})").value(), TemplateKind::kDraft);
  EXPECT_EQ(json::read_text<TemplateFormat>(R"("json")").value(), TemplateFormat::kJson);
  // Each text is a whole JSON document, so the last one is the JSON null and not a string.
  // Critique is refused because it names a stage, not a kind.
  for (const char* text : {R"("Summarize")", R"("critique")", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::read_text<TemplateKind>(text));
  }
  EXPECT_FALSE(json::read_text<TemplateFormat>(R"("markdown")"));
}

}  // namespace
}  // namespace mireudam::storage
