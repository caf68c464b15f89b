// The agent's reading tools over the turn's materials, as the AI may see them: `search_files`
// finds the lines that hold a text, with the page of a paged material; `read_file` reads a
// material page by page, in a student conversation only the student's part unless told "all".
// Both answer masked texts, and set the context's no-mask flag only when everything they answer
// comes from materials the teacher marked as not personal.
// Thread rule: the agent run's task.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

// "그런 파일이 없습니다. [반 자료 목록]의 자료1 같은 번호를 쓰세요."
extern const std::string_view kNoSuchFile;

ToolAnswer search_files(ToolContext& context, const nlohmann::json& arguments);
ToolAnswer read_file(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
