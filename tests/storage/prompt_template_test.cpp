/*
 * Checks the reader for template files, the compact writer for skeleton lists, and the built-in
 * templates of 2026. The reader tests vary one small valid file through file_with and replaced, so
 * that a case differs from it in one point. The built-in tests go through builtin_2026, which
 * passes every entry of the embedded folder to the same reader, and compare the result with a
 * table by position.
 */
#include "storage/prompt_template.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/embedded_tree.h"

namespace mireudam::storage {
namespace {

using storage::AiScope;

// Changes the first match only. The text must contain the searched part: otherwise find gives npos
// and replace throws std::out_of_range. Searching for "draft" with its quotes hits the kind and
// leaves draft_allowed alone.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// A template file with every required key; `extra` goes in before the closing brace.
std::string file_with(const std::string& extra, const std::string& version = "1") {
  // The version is inserted as raw JSON, not as a quoted string, so cases can pass 2.5 or -1 to
  // test the number rules. Extra keys need their own leading comma.
  return R"({"id":"t","label":"T","kind":"draft","requiredScope":"draft_allowed",)"
         R"("sectionKeys":["club"],"format":"json","version":)" +
         version + R"(,"body":"b")" + extra + "}";
}

TEST(PromptTemplateTest, ReadsOptionalKeysAsAbsentNullOrGiven) {
  // A line break after the closing brace is fine; the refusal table shows that further text after
  // it is not.
  const auto bare = read_template_file(file_with("") + "\n");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(bare->id, "t");
  EXPECT_EQ(bare->kind, TemplateKind::kDraft);
  EXPECT_EQ(bare->required_scope, AiScope::kDraftAllowed);
  EXPECT_EQ(bare->section_keys, std::vector<std::string>{"club"});
  EXPECT_EQ(bare->format, TemplateFormat::kJson);
  EXPECT_EQ(bare->version, 1u);
  EXPECT_FALSE(bare->stage);
  EXPECT_FALSE(bare->skeletons);
  EXPECT_FALSE(bare->system);
  EXPECT_FALSE(bare->note);

  const auto nulls = read_template_file(
      file_with(R"(,"stage":null,"skeletons":null,"system":null,"note":null,"comment":{"x":[1]})"));
  ASSERT_TRUE(nulls) << nulls.error().text();
  // Whole-record equality shows that null means the same as an absent key, and that the unknown
  // comment key is skipped with everything nested in it.
  EXPECT_EQ(*nulls, *bare);

  const auto given = read_template_file(
      file_with(R"(,"stage":"critique","skeletons":[],"system":"s","note":"n")"));
  ASSERT_TRUE(given) << given.error().text();
  EXPECT_EQ(given->stage, AiStage::kCritique);
  // An empty list that was given stays a present, empty list. It must not collapse into the absent
  // state checked above.
  EXPECT_EQ(given->skeletons, std::vector<SkeletonDef>{});
  EXPECT_EQ(given->system, "s");
  EXPECT_EQ(given->note, "n");

  // Required keys must be there but may be empty: no sections, version 0 and an empty body all
  // read.
  const auto empty_sections = read_template_file(
      R"({"id":"t","label":"T","kind":"summarize","requiredScope":"off","sectionKeys":[],)"
      R"("format":"text","version":0,"body":""})");
  ASSERT_TRUE(empty_sections) << empty_sections.error().text();
  EXPECT_TRUE(empty_sections->section_keys.empty());
  EXPECT_EQ(empty_sections->version, 0u);
}

TEST(PromptTemplateTest, RefusesBadFilesWithPosition) {
  struct Case {
    const char* name;
    std::string text;
    const char* message_start;
  };
  // Messages are compared from their start, so the wording after the given part is free. Null is
  // refused for sectionKeys because that key is required, unlike the optional ones. 4294967296 is
  // 2^32, one more than a 32-bit unsigned number can hold. Critique is a valid stage but no kind,
  // so it must fail under that key.
  const Case cases[] = {
      {"no body",
       R"({"id":"t","label":"T","kind":"draft","requiredScope":"off","sectionKeys":[],"format":"text","version":1})",
       "missing field `body`"},
      {"no section keys",
       R"({"id":"t","label":"T","kind":"draft","requiredScope":"off","format":"text","version":1,"body":""})",
       "missing field `sectionKeys`"},
      {"null section keys", replaced(file_with(""), R"(["club"])", "null"), "invalid type: null"},
      {"fractional version", file_with("", "2.5"), "invalid type: floating point `2.5`"},
      {"negative version", file_with("", "-1"), "invalid value: integer `-1`"},
      {"version above u32", file_with("", "4294967296"), "invalid value: integer `4294967296`"},
      {"stage name as kind", replaced(file_with(""), R"("draft")", R"("critique")"),
       "unknown variant `critique`"},
      {"unknown scope", replaced(file_with(""), "draft_allowed", "always"),
       "unknown variant `always`"},
      {"unknown stage", file_with(R"(,"stage":"Draft")"), "unknown variant `Draft`"},
      {"skeleton without order", file_with(R"(,"skeletons":[{"id":"A"}])"),
       "missing field `order`"},
      {"skeleton without id", file_with(R"(,"skeletons":[{"order":[]}])"), "missing field `id`"},
      {"duplicate key", file_with(R"(,"body":"c")"), "duplicate field `body`"},
      {"trailing text", file_with("") + "\n{}", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_template_file(c.text);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << read.error().message;
    // Missing keys must carry a position as well, including those inside a skeleton.
    EXPECT_TRUE(read.error().has_position());
  }
}

TEST(PromptTemplateTest, WritesSkeletonsCompactly) {
  const std::vector<SkeletonDef> skeletons{
      {"A", {"실제 역할·직책", "참여·협력 장면", "실적·변화"}},
      {"B", {"참여 장면", "그 장면에서 맡은 역할", "변화·성장"}}};
  // Id comes before order, there is no white space between tokens, and Korean text stays as UTF-8
  // instead of being escaped.
  EXPECT_EQ(write_skeleton_def(skeletons),
            R"([{"id":"A","order":["실제 역할·직책","참여·협력 장면","실적·변화"]},)"
            R"({"id":"B","order":["참여 장면","그 장면에서 맡은 역할","변화·성장"]}])");
  EXPECT_EQ(write_skeleton_def({}), "[]");
}

// Fatal gtest assertions need a function returning void, so this helper reports a bad file with
// EXPECT_TRUE, leaves it out and goes on. One run can then list every unreadable file.
std::vector<Template> builtin_2026() {
  std::vector<Template> templates;
  const auto* folder = embedded_file("templates-2026");
  // A missing folder gives an empty list without a failure here; the size check or the final
  // ADD_FAILURE in the callers reports it.
  if (folder == nullptr) return templates;
  for (const auto& entry : folder->entries()) {
    auto read = read_template_file(entry.contents());
    EXPECT_TRUE(read) << entry.path << ": " << (read ? "" : read.error().text());
    if (read) templates.push_back(std::move(*read));
  }
  return templates;
}

TEST(PromptTemplateTest, BuiltInTemplatesOf2026) {
  // Stage is a plain value here although the key is optional in a file, because every built-in
  // template is expected to have one.
  struct Row {
    const char* id;
    const char* label;
    TemplateKind kind;
    AiScope scope;
    const char* section;  // "" for none
    TemplateFormat format;
    std::uint32_t version;
    AiStage stage;
  };
  using K = TemplateKind;
  using F = TemplateFormat;
  using S = AiStage;
  constexpr auto P = AiScope::kPolishOnly;
  constexpr auto D = AiScope::kDraftAllowed;
  // Four sections with five stages each, plus two general templates, make 22 rows in ascending id
  // order, the order the folder must list them in. Draft and revise need the draft scope, the
  // other three stages the polish scope. Within the sections only polish uses text and only the
  // drafts are at version 3; both general templates use text and version 3.
  const Row rows[] = {
      {"autonomy.critique", "자율·자치 비평 (루브릭)", K::kPolish, P, "autonomy", F::kJson, 2,
       S::kCritique},
      {"autonomy.draft", "자율·자치 초안 (근거 문장·후보 2개)", K::kDraft, D, "autonomy", F::kJson,
       3, S::kDraft},
      {"autonomy.polish", "자율·자치 윤문", K::kPolish, P, "autonomy", F::kText, 2, S::kPolish},
      {"autonomy.revise", "자율·자치 지적 문장 수정", K::kDraft, D, "autonomy", F::kJson, 2,
       S::kRevise},
      {"autonomy.shorten", "자율·자치 줄이기", K::kPolish, P, "autonomy", F::kJson, 2, S::kShorten},
      {"behavior.critique", "행특 비평 (루브릭)", K::kPolish, P, "behavior", F::kJson, 2,
       S::kCritique},
      {"behavior.draft", "행특 초안 (근거 문장·후보 2개)", K::kDraft, D, "behavior", F::kJson, 3,
       S::kDraft},
      {"behavior.polish", "행특 윤문", K::kPolish, P, "behavior", F::kText, 2, S::kPolish},
      {"behavior.revise", "행특 지적 문장 수정", K::kDraft, D, "behavior", F::kJson, 2, S::kRevise},
      {"behavior.shorten", "행특 줄이기", K::kPolish, P, "behavior", F::kJson, 2, S::kShorten},
      {"career.critique", "진로 비평 (루브릭)", K::kPolish, P, "career", F::kJson, 2, S::kCritique},
      {"career.draft", "진로 초안 (근거 문장·후보 2개)", K::kDraft, D, "career", F::kJson, 3,
       S::kDraft},
      {"career.polish", "진로 윤문", K::kPolish, P, "career", F::kText, 2, S::kPolish},
      {"career.revise", "진로 지적 문장 수정", K::kDraft, D, "career", F::kJson, 2, S::kRevise},
      {"career.shorten", "진로 줄이기", K::kPolish, P, "career", F::kJson, 2, S::kShorten},
      {"club.critique", "동아리 비평 (루브릭)", K::kPolish, P, "club", F::kJson, 2, S::kCritique},
      {"club.draft", "동아리 초안 (근거 문장·후보 2개)", K::kDraft, D, "club", F::kJson, 3,
       S::kDraft},
      {"club.polish", "동아리 윤문", K::kPolish, P, "club", F::kText, 2, S::kPolish},
      {"club.revise", "동아리 지적 문장 수정", K::kDraft, D, "club", F::kJson, 2, S::kRevise},
      {"club.shorten", "동아리 줄이기", K::kPolish, P, "club", F::kJson, 2, S::kShorten},
      {"draft_from_notes", "관찰 기록 → 초안", K::kDraft, D, "", F::kText, 3, S::kDraft},
      {"polish_basic", "윤문 (기본)", K::kPolish, P, "", F::kText, 3, S::kPolish},
  };
  // Only the four section drafts have skeletons; behavior has three and the others two. The
  // general draft_from_notes has none, although its stage is draft too.
  const std::vector<std::pair<std::string, std::vector<SkeletonDef>>> skeletons{
      {"autonomy.draft",
       {{"A", {"실제 역할·직책", "참여·협력 장면", "실적·변화"}},
        {"B", {"참여 장면", "그 장면에서 맡은 역할", "변화·성장"}}}},
      {"behavior.draft",
       {{"A", {"지속적으로 보인 특성", "그 특성이 드러난 장면", "변화·성장"}},
        {"B", {"구체적 장면", "그 장면이 보여 주는 특성", "변화·성장"}},
        {"C", {"맡은 역할·참여 모습", "그 속에서 드러난 특성", "성장"}}}},
      {"career.draft",
       {{"A", {"진로 관련 자질·관심", "핵심 활동의 과정·결과", "상담 결과·태도 변화"}},
        {"B", {"핵심 활동", "관심의 구체화", "진로 태도 변화"}}}},
      {"club.draft",
       {{"A", {"맡은 역할", "참여·협력·열성이 드러난 장면", "실적·변화"}},
        {"B", {"활동 장면", "그 속의 역할·기여", "성장"}}}},
  };
  const auto templates = builtin_2026();
  // Must be fatal: the loop indexes rows by the number of templates, so an extra template would
  // read past the table.
  ASSERT_EQ(templates.size(), std::size(rows));
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const Row& row = rows[i];
    const Template& t = templates[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(t.id, row.id);
    EXPECT_EQ(t.label, row.label);
    EXPECT_EQ(t.kind, row.kind);
    EXPECT_EQ(t.required_scope, row.scope);
    // An empty section string stands for an empty key list, not for a list holding one empty key.
    EXPECT_EQ(t.section_keys,
              *row.section ? std::vector<std::string>{row.section} : std::vector<std::string>{});
    EXPECT_EQ(t.format, row.format);
    EXPECT_EQ(t.version, row.version);
    EXPECT_EQ(t.stage, row.stage);
    EXPECT_TRUE(t.system.has_value());
    EXPECT_TRUE(t.note.has_value());
    // Stays empty unless the list above names the template, so the comparison also proves that the
    // other templates have no skeletons at all.
    std::optional<std::vector<SkeletonDef>> expected_skeletons;
    for (const auto& [id, list] : skeletons) {
      if (id == t.id) expected_skeletons = list;
    }
    EXPECT_EQ(t.skeletons, expected_skeletons);
  }
  // The four sections fill indexes 0 to 19, so 20 and 21 are the two general templates.
  EXPECT_EQ(
      templates[20].note,
      "모든 항목에 쓰는 기본 초안(글 형식). 담임 항목은 초안 화면의 근거 기반 템플릿을 쓰세요.");
  EXPECT_EQ(templates[21].note, "모든 항목에 쓰는 기본 윤문.");
}

TEST(PromptTemplateTest, NotesTemplateBodyAsGiven) {
  // Read in binary so that line ends take part in the comparison unchanged.
  std::ifstream file(std::string(MIREUDAM_FIXTURES) + "/templates/draft_from_notes_body.txt",
                     std::ios::binary);
  std::stringstream expected;
  expected << file.rdbuf();
  // A fixture that cannot be opened leaves the stream empty; without this check the failure would
  // look like a wrong template body.
  ASSERT_FALSE(expected.str().empty());
  for (const auto& t : builtin_2026()) {
    if (t.id == "draft_from_notes") {
      EXPECT_EQ(t.body, expected.str());
      // Leaving at the match means the failure after the loop is reached just when no template has
      // this id.
      return;
    }
  }
  ADD_FAILURE() << "draft_from_notes is not built in";
}

}  // namespace
}  // namespace mireudam::storage
