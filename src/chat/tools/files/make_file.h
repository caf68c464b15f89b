// The agent's `make_file`: a new Word, Excel or text file made from text the AI wrote (with the
// students' names put back), filed in the conversation's own folder as a new material.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

// The text of a new text file: CR LF and lone CR read as LF, and every control character below
// U+0020 other than tab and line feed removed.
std::string plain_text_lines(std::string_view text);

ToolAnswer make_file(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
