// The agent's `file_info`: how an editable file of the turn is built before the agent edits it
// (a workbook's or CSV table's header row, columns, sample rows and fillable record sections; a
// Word file's paragraphs), or why the file can only be read.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

ToolAnswer file_info(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
