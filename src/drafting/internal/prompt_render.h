// The two steps every AI request builder takes with a prompt template: the scope gate, which finds
// the template and decides whether it may serve the section under the teacher's AI assistance
// scope, and the rendering of its body and optional system prompt over one context. Also the two
// text shapers of the context's values. Plain functions without shared state; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "providers/ai_error.h"
#include "storage/prompt_template.h"
#include "storage/record_store_read.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

struct RenderedPrompt {
  std::string body;
  std::optional<std::string> system;  // none when absent or rendered to white space only

  bool operator==(const RenderedPrompt&) const = default;
};

// Looks the template up in the catalog year (through the store's read lock) and gates it. The
// first failing check decides, each an error without detail that is not retryable:
//   no such template: UNKNOWN "템플릿 '<id>'을(를) 찾을 수 없습니다.";
//   `sectionKeys` not empty and without `section_key`: UNKNOWN "「<label>」 템플릿은 이 항목에
//   쓸 수 없습니다.";
//   scope off: SCOPE_DENIED, the sentence that tells where to switch the AI on;
//   a template that needs "초안 허용" under "윤문만": SCOPE_DENIED naming both.
Result<storage::Template, AiError> check_ai_scope(const storage::RecordStoreRead& store,
                                                  std::string_view template_id,
                                                  std::string_view section_key, storage::AiScope scope);
// The same gate over a lookup already made (`found` is the template with `template_id`, if any).
Result<storage::Template, AiError> check_template_scope(std::optional<storage::Template> found,
                                                        std::string_view template_id,
                                                        std::string_view section_key,
                                                        storage::AiScope scope);

// Renders `body`, then `system` when present, over `context`, unescaped. A template that cannot
// be rendered gives UNKNOWN "프롬프트 템플릿 「<label>」을(를) 만들지 못했습니다. 템플릿 파일을
// 확인하세요." with the detail "<id> body: <what went wrong> (line <n>)" (or "system"); when the
// body fails the system prompt is not rendered.
Result<RenderedPrompt, AiError> render_prompt_with_context(const storage::Template& prompt,
                                                           const nlohmann::ordered_json& context);

// Every line of `text` trimmed of white space, blank lines dropped, the rest joined with one
// space. Line breaks: LF, VT, FF, CR, U+0085, U+2028, U+2029.
std::string collapse_lines(std::string_view text);
// An absent text is none (null); a present one is its collapsed lines.
nlohmann::ordered_json template_text_value(const std::optional<std::string>& text);

}  // namespace mireudam::ai
