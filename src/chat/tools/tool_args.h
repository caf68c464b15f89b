// The argument conventions of the agent's tools. A call's arguments are a JSON object; anything
// else counts as no arguments at all. Texts are read as the AI wrote them (`tool_arg_value` and
// deid::arg_as_text) or, when a tool stores them or shows them to the teacher, with the students'
// names put back (`tool_arg_text`); students are named by their alias; line numbers, truth values
// and section keys have one reading each.
// Thread rule: the agent run's task (tool_arg_text adds to the context's warnings); the readers
// without a context are pure.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "storage/records/student_record.h"

namespace mireudam::chat::tools {

// The member `name` of the arguments, or null when the arguments are no object or lack it.
const nlohmann::json* tool_arg_value(const nlohmann::json& arguments, std::string_view name);

// The argument as text with the placeholders and aliases of the run put back. The restore
// warnings join the context's warnings; when `student_name` and `field_label` are given and a
// name other than the student's was put back, also "{student}의 {field}에 다른 학생 이름이 포함됨:
// {names}. 그 학생의 일이 맞는지 확인해 주세요." (code OTHER), each warning once. An empty text
// is answered at once.
std::string tool_arg_text(ToolContext& context, const nlohmann::json* value,
                          std::optional<std::string_view> student_name = std::nullopt,
                          std::optional<std::string_view> field_label = std::nullopt);

// The room student that the argument names ("학생07", or a class number the table reads), a copy
// from the room's roster; none outside a room conversation or when nobody matches.
std::optional<storage::Student> room_student_by_label(const ToolContext& context,
                                                      const nlohmann::json* value);
inline std::optional<storage::Student> find_room_student(const ToolContext& context,
                                                         const nlohmann::json* value) {
  return room_student_by_label(context, value);
}

// A line number (`from`): a JSON number, or a text that after trimming is a decimal number of the
// JSON grammar with an optional "+" or "-" before it; floored. 0 for zero, negatives, NaN,
// infinities and anything else; past the unsigned 64-bit range its maximum.
std::uint64_t line_number_arg(const nlohmann::json* value);

// A truth value (`overwrite`, `multi`): false when absent or null; a boolean as it is; a number
// unless 0; a text unless empty; an array or an object true.
bool truth_arg(const nlohmann::json* value);

// The section key the argument names exactly, when it is one of the conversation's keys.
std::optional<std::string> section_arg(const ToolContext& context, const nlohmann::json* value);

}  // namespace mireudam::chat::tools
