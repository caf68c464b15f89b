// `get_student` (a room conversation): one student's collected material in one JSON object for
// the AI, everything masked as the AI must see it: the alias, the class or the number and the
// conversation's profile, the memos, the recorded facts, the current section texts with their
// NEIS bytes, and the lines of the turn's materials that name the student's alias. The first
// text that cannot be masked ends the tool with the fixed masking sentence and nothing of the
// object.
// Thread rule: the agent run's task; store reads take the read lock per lookup.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

ToolAnswer get_student(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
