/*
 * Decides whether a template may be used for a section under the current AI scope, and renders its
 * body and optional system text from one JSON context. Both steps hand a failure back as an
 * AiError with a Korean message; a rendering failure also carries the template id, the part and
 * the engine's message as detail. The last two functions flatten free text into one-line values.
 */
#include "drafting/internal/prompt_render.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "template/template_engine.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

AiError render_error(const storage::Template& prompt, std::string_view part,
                     const TemplateError& error) {
  AiError failure = plain_ai_error(AiErrorCode::kUnknown, "프롬프트 템플릿 「" + prompt.label +
                                                              "」을(를) 만들지 못했습니다. "
                                                              "템플릿 파일을 확인하세요.");
  failure.detail = prompt.id + " " + std::string(part) + ": " + error.text();
  return failure;
}

}  // namespace

Result<storage::Template, AiError> check_ai_scope(const storage::RecordStoreRead& store,
                                                  std::string_view template_id,
                                                  std::string_view section_key,
                                                  storage::AiScope scope) {
  return check_template_scope(store.template_by_id(template_id), template_id, section_key, scope);
}

Result<storage::Template, AiError> check_template_scope(std::optional<storage::Template> found,
                                                        std::string_view template_id,
                                                        std::string_view section_key,
                                                        storage::AiScope scope) {
  if (!found) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, "템플릿 '" + std::string(template_id) +
                                                          "'을(를) 찾을 수 없습니다."));
  }
  const auto& keys = found->section_keys;
  // An empty key list puts no limit on the section.
  if (!keys.empty() && std::find(keys.begin(), keys.end(), section_key) == keys.end()) {
    return fail(plain_ai_error(AiErrorCode::kUnknown,
                               "「" + found->label + "」 템플릿은 이 항목에 쓸 수 없습니다."));
  }
  // Off has to be refused before the comparison below, which would let through a template whose
  // required scope is itself kOff.
  if (scope == storage::AiScope::kOff) {
    return fail(
        plain_ai_error(AiErrorCode::kScopeDenied,
                       "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 "
                       "'초안 허용'으로 바꾸면 쓸 수 있습니다."));
  }
  // The casts compare enumerator values, so AiScope must stay ordered from the least to the most
  // permitted.
  if (static_cast<int>(found->required_scope) > static_cast<int>(scope)) {
    // With the scope not off, only a draft template under "polish only" gets here.
    return fail(plain_ai_error(AiErrorCode::kScopeDenied,
                               "「" + found->label +
                                   "」 템플릿은 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 "
                                   "수 있습니다(지금: '윤문만')."));
  }
  return std::move(*found);
}

Result<RenderedPrompt, AiError> render_prompt_with_context(const storage::Template& prompt,
                                                           const nlohmann::ordered_json& context) {
  auto body = render_template_text(prompt.body, context);
  if (!body) return fail(render_error(prompt, "body", body.error()));
  RenderedPrompt rendered{std::move(*body), std::nullopt};
  if (prompt.system) {
    auto system = render_template_text(*prompt.system, context);
    if (!system) return fail(render_error(prompt, "system", system.error()));
    // A system text that renders to nothing but white space is dropped, as if the template had no
    // system part.
    if (!is_blank(*system)) rendered.system = std::move(*system);
  }
  return rendered;
}

// Joins the trimmed, non-blank lines with one space each: "a \n\n b" becomes "a b". Runs of spaces
// inside a line stay.
std::string collapse_lines(std::string_view text) {
  std::string out;
  auto add_line = [&](std::string_view line) {
    const std::string_view trimmed = text::trim_white_space(line);
    if (trimmed.empty()) return;
    if (!out.empty()) out += ' ';
    out += trimmed;
  };
  std::size_t line_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = text::decode_utf8_at(text, pos);
    // Invalid bytes are not taken for a break; they are stepped over and stay part of their line.
    if (c.valid && is_line_break(c.value)) {
      add_line(text.substr(line_start, pos - line_start));
      line_start = pos + c.length;
    }
    pos += c.length;
  }
  // The last line has no break after it, so the loop leaves it to this call.
  add_line(text.substr(line_start));
  return out;
}

nlohmann::ordered_json template_text_value(const std::optional<std::string>& text) {
  // A missing text becomes JSON null and a blank one an empty string, so a template can tell the
  // two apart.
  if (!text) return nullptr;
  return collapse_lines(*text);
}

}  // namespace mireudam::ai
