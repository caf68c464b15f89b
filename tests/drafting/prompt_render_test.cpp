/*
 * Pins the exact words and order of the steps before a prompt is sealed: the template gate, the
 * rendering of body and system text, and the folding of text into one line. The gate gets a lookup
 * result, an id, a section and the allowed scope, and yields the template or an error. Rendering
 * takes a template that passed and a JSON context, and yields a prompt or an error that points at
 * the faulty spot. Templates are built in memory, so no files or shared state are involved, and
 * the tests can run in any order.
 */
#include "drafting/internal/prompt_render.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mireudam::ai {
namespace {

using storage::AiScope;
using Json = nlohmann::ordered_json;
using storage::Template;

// Leaves body and system untouched; the gate never looks at them, and the rendering tests assign
// them afterwards.
Template make_template(std::string id, std::string label, AiScope required,
                       std::vector<std::string> sections) {
  Template t;
  t.id = std::move(id);
  t.label = std::move(label);
  t.required_scope = required;
  t.section_keys = std::move(sections);
  return t;
}

constexpr const char* kOff =
    "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 '초안 허용'으로 바꾸면 쓸 "
    "수 "
    "있습니다.";

// The rows that break two rules at once prove the order: unknown id, then wrong section, then
// scope off, then a scope below the template's own. With section "career" and scope off, for
// instance, the section message must win.
TEST(ScopeGateTest, ChecksInOrder) {
  const Template draft =
      make_template("club.draft", "동아리 초안", AiScope::kDraftAllowed, {"club"});
  // An empty section list means the template fits any section, which the row with "not_a_section"
  // relies on.
  const Template polish = make_template("polish_basic", "윤문 (기본)", AiScope::kPolishOnly, {});
  const Template off_template = make_template("free", "자유", AiScope::kOff, {});
  struct Case {
    const char* name;
    std::optional<Template> found;
    const char* id;
    const char* section;
    AiScope scope;
    std::optional<AiErrorCode> code;  // none: passes
    const char* message;
  };
  // Both scope-off rows expect the same text, even for a template whose required scope is kOff, so
  // off is tested by itself and not as "less than required".
  const Case cases[] = {
      {"unknown before anything else", std::nullopt, "nope", "x", AiScope::kOff,
       AiErrorCode::kUnknown, "템플릿 'nope'을(를) 찾을 수 없습니다."},
      {"wrong section before scope", draft, "club.draft", "career", AiScope::kOff,
       AiErrorCode::kUnknown, "「동아리 초안」 템플릿은 이 항목에 쓸 수 없습니다."},
      {"section keys compare exactly", draft, "club.draft", "Club", AiScope::kDraftAllowed,
       AiErrorCode::kUnknown, "「동아리 초안」 템플릿은 이 항목에 쓸 수 없습니다."},
      {"scope off", draft, "club.draft", "club", AiScope::kOff, AiErrorCode::kScopeDenied, kOff},
      {"scope off even for a template that needs none", off_template, "free", "any", AiScope::kOff,
       AiErrorCode::kScopeDenied, kOff},
      {"draft under polish only", draft, "club.draft", "club", AiScope::kPolishOnly,
       AiErrorCode::kScopeDenied,
       "「동아리 초안」 템플릿은 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 "
       "있습니다(지금: '윤문만')."},
      {"draft under draft allowed", draft, "club.draft", "club", AiScope::kDraftAllowed,
       std::nullopt, ""},
      {"polish under polish only, any section", polish, "polish_basic", "not_a_section",
       AiScope::kPolishOnly, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check_template_scope(c.found, c.id, c.section, c.scope);
    // A row without a code must hand back the template it was given; the continue keeps it from
    // the error checks below.
    if (!c.code) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->id, c.found->id);
      continue;
    }
    ASSERT_FALSE(result);
    // Compares the whole error, so a detail or an action added to a gate error would fail here
    // too.
    EXPECT_EQ(result.error(), plain_ai_error(*c.code, c.message));
  }
}

// Three renders of one template. At first both parts are broken and the error names the body, so
// the body is rendered first; then the body is mended and the system part fails; last the system
// part is removed.
TEST(PromptRenderTest, RenderFailureNamesTemplatePartAndLine) {
  const Json context = Json::parse(R"({"student":{"alias":"학생A"}})");
  Template t = make_template("club.polish", "동아리 윤문", AiScope::kPolishOnly, {});
  t.body = "{{ student.alias }}\n{{ student.nickname }}";
  t.system = "{{ nope }}";
  const auto body_fails = render_prompt_with_context(t, context);
  ASSERT_FALSE(body_fails);
  EXPECT_EQ(body_fails.error().code, AiErrorCode::kUnknown);
  // The message for the user carries the label, while the detail carries the id, the part and the
  // line.
  EXPECT_EQ(body_fails.error().message,
            "프롬프트 템플릿 「동아리 윤문」을(를) 만들지 못했습니다. 템플릿 파일을 확인하세요.");
  EXPECT_EQ(body_fails.error().detail,
            "club.polish body: 'dict object' has no attribute 'nickname' (line 2)");
  EXPECT_FALSE(body_fails.error().retryable);

  // An "is defined" test lets a template ask for a missing attribute without failing, so this body
  // renders to "none".
  t.body = "{% if student.nickname is defined %}{{ student.nickname }}{% else %}none{% endif %}";
  const auto system_fails = render_prompt_with_context(t, context);
  ASSERT_FALSE(system_fails);
  EXPECT_EQ(system_fails.error().detail, "club.polish system: 'nope' is undefined (line 1)");

  t.system.reset();
  const auto rendered = render_prompt_with_context(t, context);
  ASSERT_TRUE(rendered);
  EXPECT_EQ(*rendered, (RenderedPrompt{"none", std::nullopt}));
}

// Blankness is judged on the rendered text: "{{ blank }}" is not blank as source but renders to
// nothing. Text that is not blank keeps its leading spaces, and of two closing newlines one is
// left, as the last row shows.
TEST(PromptRenderTest, SystemPromptOnlyWhenNotBlank) {
  struct Case {
    const char* system;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"\n  \n{{ blank }}", std::nullopt},
      {"{{ blank }}\xE3\x80\x80", std::nullopt},  // U+3000 is white space too
      {"  {{ word }}\n\n", "  말\n"},
  };
  const Json context = Json::parse(R"({"blank":"","word":"말"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    Template t = make_template("t", "t", AiScope::kOff, {});
    t.body = "b";
    t.system = c.system;
    const auto rendered = render_prompt_with_context(t, context);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->system, c.expected);
  }
}

// Each run of line breaks, with the spaces around it, becomes one space, and the ends are trimmed.
// Spaces within a line stay, so "inside  spaces" keeps its two.
TEST(PromptRenderTest, CollapseLines) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The breaks include vertical tab, form feed, U+0085, U+2028 and U+2029. A hex escape swallows
  // every hex digit after it, so the letter following one here must not be a to f.
  const Case cases[] = {
      {"a\r\n\n  b\nc", "a b c"},
      {"  \n \r\n\t", ""},
      {"one\xE2\x80\xA8two", "one two"},
      {"x\x0By\x0Cz\xC2\x85w\xE2\x80\xA9v", "x y z w v"},
      {"  inside  spaces  ", "inside  spaces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(collapse_lines(c.text), c.expected);
  }
  // An absent value becomes JSON null, while a blank one becomes an empty string, so a template
  // can tell the two apart.
  EXPECT_TRUE(template_text_value(std::nullopt).is_null());
  EXPECT_EQ(template_text_value(std::string(" \n ")), "");
}

}  // namespace
}  // namespace mireudam::ai
