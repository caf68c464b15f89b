// The tools through which the agent changes the teacher's records: `save_fact` (a student
// conversation) and `save_facts` (a room) keep facts as observation notes, `write_draft` writes
// one record section as a new AI version and answers at once with its NEIS bytes against the
// limit, the forbidden expressions and the sentences shared with classmates, and
// `start_batch_drafts` (a room) hands the page a batch to draft student by student. Drafting
// needs the teacher's scope "초안 허용" and a student with records. Answers name students by
// alias; step lines, notes and drafts by their real names.
// Thread rule: the agent run's task; savers take the store's write lock for their save.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"

namespace mireudam::chat::tools {

// "쓴 글은 화면에 카드로 보인다. 답에 글을 다시 옮기지 말고 어느 칸에 썼는지 한 줄로만 알린다."
extern const std::string_view kDraftShown;

ToolAnswer save_fact(ToolContext& context, const nlohmann::json& arguments);
ToolAnswer save_facts(ToolContext& context, const nlohmann::json& arguments);
ToolAnswer write_draft(ToolContext& context, const nlohmann::json& arguments);
ToolAnswer start_batch_drafts(ToolContext& context, const nlohmann::json& arguments);

}  // namespace mireudam::chat::tools
