// `ask_teacher`: the AI ends its turn with up to three question cards that the teacher answers
// by tapping options. The cards' texts and options have the students' names put back for the
// teacher; the answer to the AI is one fixed sentence. Never fails.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

// "화면에 띄웠습니다. 짧게 한 문장으로 차례를 마치세요."
extern const std::string_view kCardsShown;

// Reads `questions` (the first 3 elements; each `text`, at most 6 `options` without empty ones
// and "잘 모르겠어요", `multi` as a truth value), replaces the context's cards with them and adds
// the step "질문 카드 {n}개".
ToolAnswer ask_teacher(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
