// The agent's `edit_doc`: replaces, inserts and appends paragraphs of a Word file of the turn and
// appends a student's stored record text, on the document in memory; when something changed, the
// document is kept as the next version of the material. The file receives the students' real
// names; the AI only learns counts and what was not found.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

ToolAnswer edit_doc(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
