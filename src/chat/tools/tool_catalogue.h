// The catalogue of the agent's tools: which tools an AI is offered in each kind of conversation,
// in which order, and how each is presented (`name`, `description`, `inputSchema`). The
// descriptions are the AI's instructions and go out exactly as written here. Every object is a
// key-sorted nlohmann::json, so definitions serialise as description, inputSchema, name and
// schemas as properties, required, type; arrays keep their order. Built from constants and three
// facts of the run (target kind, subject class, Claude web flag); never fails. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/tool_context.h"

namespace mireudam::chat::tools {

// {"properties": …, "required": […], "type": "object"}, the required names in the given order.
nlohmann::json object_schema(nlohmann::json properties, const std::vector<std::string>& required);
// {"enum": [keys…], "type": "string"}.
nlohmann::json section_property(const std::vector<std::string>& keys);
// "section은 {key}." for one key; "section은 {keys joined by ·} 중 가장 맞는 것." for several.
std::string section_hint(const std::vector<std::string>& keys);

std::vector<nlohmann::json> student_tool_definitions(const std::vector<std::string>& keys);
std::vector<nlohmann::json> room_tool_definitions(const std::vector<std::string>& keys);
std::vector<nlohmann::json> general_tool_definitions();
nlohmann::json ask_teacher_definition();
std::vector<nlohmann::json> file_tool_definitions();
nlohmann::json permit_definition();

// The target's tools (with the conversation's section keys), the file tools, then `permit` when
// the Claude web flag is set.
std::vector<nlohmann::json> agent_tool_definitions(ToolTargetKind kind, bool subject_class,
                                                   bool claude_web);
std::vector<nlohmann::json> agent_tool_definitions(const ToolContext& context);

// The names of the same list, one to one and in the same order.
std::vector<std::string> enabled_tool_names(ToolTargetKind kind, bool claude_web);
std::vector<std::string> enabled_tool_names(const ToolContext& context);

}  // namespace mireudam::chat::tools
