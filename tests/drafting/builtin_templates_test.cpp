// The built-in prompt templates rendered the way the AI requests render them: every one over the
// contexts a request can give it, byte for byte as Jinja renders them, and each asking for the
// answer its stage reads.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "drafting/internal/prompt_render.h"
#include "storage/embedded_tree.h"
#include "storage/prompt_template.h"
#include "template/reference_renderer.h"

namespace mireudam::ai {
namespace {

using Json = nlohmann::ordered_json;
using storage::AiStage;
using storage::Template;

// Reads each file of the embedded folder into a template, in the folder's own order. Failures are
// recorded with ADD_FAILURE because the ASSERT macros return without a value and cannot be used in
// a function that returns one. The caller therefore gets whatever could be read, possibly an empty
// list, and has to check what it needs.
std::vector<Template> builtin_templates_2026() {
  std::vector<Template> templates;
  const auto* folder = storage::embedded_file("templates-2026");
  if (folder == nullptr || !folder->is_folder()) {
    ADD_FAILURE() << "templates-2026 is not built in";
    return templates;
  }
  for (const auto& entry : folder->entries()) {
    auto read = storage::read_template_file(entry.contents());
    if (!read) {
      ADD_FAILURE() << entry.path << ": " << read.error().text();
      // Goes on to the next entry, so one run reports all the unreadable files and not just the
      // first.
      continue;
    }
    templates.push_back(std::move(*read));
  }
  return templates;
}

// Reads in binary mode so that line endings reach the parser as they are in the file. A file that
// cannot be opened leaves the text empty, and Json::parse throws on that, which fails the test.
// The ordered JSON type keeps the keys in the order of the file.
Json fixture(const char* name) {
  std::ifstream file(std::string(MIREUDAM_FIXTURES) + "/templates/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str());
}

// A full context (every list filled, optional values present and absent, markup and braces in
// values) and an empty one (every list empty, no class, no skeleton or candidate).
std::vector<Json> contexts() {
  return {fixture("context_full.json"), fixture("context_empty.json")};
}

// Gives both renderers the same template text and context and compares the results. Each template
// adds four cases in a fixed order: body then system over the full context, then body and system
// over the empty one. The second loop works back from the index: case 6 is template 6 / 4 = 1, its
// body (6 % 2 = 0), with the empty context (6 % 4 = 2).
TEST(BuiltinTemplatesTest, RenderAsJinjaDoesOverEveryContext) {
  const auto templates = builtin_templates_2026();
  // Stops here if a template was left out while loading. Adding or removing a built-in template
  // means changing this number.
  ASSERT_EQ(templates.size(), 22u);
  std::vector<testing::ReferenceCase> cases;
  for (const auto& t : templates) {
    for (const auto& context : contexts()) {
      cases.push_back({t.body, context});
      // A template without a system prompt still adds a case, with empty text. Skipping it would
      // shift the later cases and break the i / 4 lookup below.
      cases.push_back({t.system.value_or(""), context});
    }
  }
  const auto expected = testing::render_with_jinja(cases);
  // The loop indexes both lists with the same i, so their lengths have to agree first.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& t = templates[i / 4];
    SCOPED_TRACE(t.id + (i % 2 == 0 ? " body" : " system") + (i % 4 < 2 ? ", full" : ", empty"));
    ASSERT_TRUE(expected[i].ok) << expected[i].text;
    const auto ours = render_prompt_with_context(t, cases[i].context);
    ASSERT_TRUE(ours) << ours.error().detail.value_or("");
    // The two branches are an lvalue and a temporary, so the result is a temporary string; binding
    // it to the const reference keeps it alive to the end of this pass.
    const std::string& text = i % 2 == 0 ? ours->body : ours->system.value_or("");
    EXPECT_EQ(text, expected[i].text);
  }
}

// The answer block of each stage names every field its answer reader takes; a critique also
// lists the issue types it may give.
TEST(BuiltinTemplatesTest, AnswerInstructionsNameTheStageFields) {
  const std::vector<std::string> critique_fields{
      "scores", "evidence", "specificity", "process_change", "fit", "competency",
      "style",  "issues",   "sentence",    "type",           "note"};
  const std::vector<std::string> issue_types{"unsupported",     "generic",   "listing",
                                             "standard_repeat", "adjective", "forbidden",
                                             "style",           "other"};
  // A JSON template whose stage has no row here fails on stage_found below, so a new JSON stage
  // needs its own row.
  const std::vector<std::pair<AiStage, std::vector<std::string>>> fields{
      {AiStage::kDraft,
       {"candidates", "focus", "skeleton", "sentences", "text", "evidence", "insufficient"}},
      {AiStage::kCritique, critique_fields},
      {AiStage::kRevise, {"sentences", "sentence", "text", "evidence"}},
      {AiStage::kShorten, {"sentences", "text", "evidence"}},
  };
  for (const auto& t : builtin_templates_2026()) {
    // Templates in another format are passed over; the fields below are those of a JSON answer.
    if (t.format != storage::TemplateFormat::kJson) continue;
    SCOPED_TRACE(t.id);
    // Field names count only from this heading on. A name that the body mentions earlier, for
    // example while describing the evidence, does not satisfy the check.
    const auto answer = t.body.find("[출력 형식]");
    // Has to stop the test: substr throws when it is given npos as its start.
    ASSERT_NE(answer, std::string::npos);
    const std::string block = t.body.substr(answer);
    bool stage_found = false;
    for (const auto& [stage, names] : fields) {
      if (t.stage != stage) continue;
      stage_found = true;
      for (const auto& name : names) EXPECT_NE(block.find(name), std::string::npos) << name;
    }
    EXPECT_TRUE(stage_found);
    if (t.stage == AiStage::kCritique) {
      for (const auto& type : issue_types) {
        // Searched in the whole body, since the list of types may stand before the answer heading.
        // The dash and the colon make it match a list item such as "- generic: " and not the bare
        // word.
        EXPECT_NE(t.body.find("- " + type + ": "), std::string::npos) << type;
      }
    }
  }
}

// With nothing chosen, the notes heading stays and gets a placeholder line, while the headings for
// the written text and the extra instructions go away altogether.
TEST(BuiltinTemplatesTest, NotesTemplateWithoutNotesOrText) {
  Template notes_template;
  for (auto& t : builtin_templates_2026()) {
    // Moving out of the loop is fine because the temporary list is dropped afterwards. If no id
    // matches, the template stays default-constructed and the id check below fails.
    if (t.id == "draft_from_notes") notes_template = std::move(t);
  }
  ASSERT_EQ(notes_template.id, "draft_from_notes");
  const auto empty = render_prompt_with_context(notes_template, fixture("context_empty.json"));
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("[관찰 기록]\n- (선택한 관찰 기록 없음)\n"), std::string::npos);
  EXPECT_EQ(empty->body.find("[지금까지 쓴 글]"), std::string::npos);
  EXPECT_EQ(empty->body.find("추가 지시"), std::string::npos);

  const auto full = render_prompt_with_context(notes_template, fixture("context_full.json"));
  ASSERT_TRUE(full);
  // Pins a whole note line: the date, the bracketed area, the activity, the observation after a
  // slash, and the tags in parentheses joined by a comma and a space.
  EXPECT_NE(full->body.find("- 2026-04-02 [학급] 학급 회의 진행 / 근거: 안건을 정리해 칠판에 적고 "
                            "의견을 고르게 물음 (태그: 리더십, 협업·소통)\n"),
            std::string::npos);
  EXPECT_NE(full->body.find("[지금까지 쓴 글]\n학급 회의에서 의견을 모아 정리함.\n"),
            std::string::npos);
}

// The evidence lines of the section templates, with every optional part and without them.
TEST(BuiltinTemplatesTest, EvidenceLines) {
  Template draft;
  for (auto& t : builtin_templates_2026()) {
    if (t.id == "behavior.draft") draft = std::move(t);
  }
  ASSERT_EQ(draft.id, "behavior.draft");
  const auto full = render_prompt_with_context(draft, fixture("context_full.json"));
  ASSERT_TRUE(full);
  // One string covers both lines, so it also shows that absent parts leave no separator or blank
  // line behind: E2 goes from its date straight to the observation. The braces in E2 have to come
  // out as they went in, which means that values are not rendered a second time as template text.
  EXPECT_NE(
      full->body.find("- E1 (2026-04-02 · 행특) 활동: 학급 회의 진행 / 관찰: 안건을 정리해 "
                      "칠판에 적고 의견을 고르게 물음 / 학생 발화: '다른 생각도 들어 보자' / "
                      "결과물: 회의록 / 역할: 사회자 / 변화: 발표를 망설임 → 먼저 의견을 냄 / "
                      "특성: 리더십, 협업·소통\n- E2 (2026-05-11) 관찰: 급식 당번을 끝까지 "
                      "맡음 {{ x }}\n"),
      std::string::npos);
  // E3 stands under a heading of its own, apart from the evidence list. The empty context below
  // has no such entry and loses the heading too.
  EXPECT_NE(full->body.find("[우려 기록]\n- E3 (2026-06-01) 지각이 잦았음\n"), std::string::npos);
  EXPECT_NE(full->body.find("1. 구체적 장면\n2. 그 장면이 보여 주는 특성\n3. 변화·성장\n"),
            std::string::npos);

  // The same template over empty lists: the evidence, the candidates and the phrase line each fall
  // back to a placeholder.
  const auto empty = render_prompt_with_context(draft, fixture("context_empty.json"));
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("[근거 목록]\n- (근거 없음)\n"), std::string::npos);
  EXPECT_NE(empty->body.find("- (없음: 근거에서 이 학생만의 장면·발화·결과물을 골라 씁니다)"),
            std::string::npos);
  EXPECT_EQ(empty->body.find("[우려 기록]"), std::string::npos);
  EXPECT_NE(empty->body.find("- 구절: 없음\n"), std::string::npos);
}

}  // namespace
}  // namespace mireudam::ai
