// `permit`: the Claude Code tool asks the program before each of its web searches and page
// reads. A search or a read is allowed only while the conversation has the web on, only for a
// plain web address, and only when neither the address, the page prompt nor the query holds a
// name; each use becomes a step the teacher sees, each page read a source of the answer. Every
// refusal is an answer, never an error. The allowing answer goes out through the executor's
// masking like every result, so the tool goes on with the input masked.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

// "이 대화에서는 웹을 쓸 수 없습니다.", "웹 주소만 읽을 수 있습니다.", "앱이 허락하지 않은 도구입니다."
extern const std::string_view kWebOffDenial;
extern const std::string_view kWebAddressDenial;
extern const std::string_view kToolNotAllowedDenial;

// Arguments `tool_name` (text) and `input` (any JSON; absent counts as {}).
ToolAnswer permit(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
