// The checks that keep the agent's web use free of the students' names: a search text or an
// address that holds a roster name (however it is spaced or percent-encoded, former names and
// deleted students included), or the teacher's or the school's name, is refused before it
// leaves; whatever passes is masked. The searches a command-line tool made on its own are
// recorded here after the fact, their queries as steps and their results as sources.
// Thread rule: the agent run's task (the checks add to the context's steps and lists).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "chat/tools/tool_context.h"
#include "storage/records/chat_message_parts.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// "학생 이름이 들어 있어 이 검색은 막았습니다. 이름 없이 다시 찾아보세요."
extern const std::string_view kWebNameRefusal;

// `text` masked for the AI, or the refusal (never a hint of which name matched). The student
// test reads the text decoded as a URL component with its white space removed; the masking works
// on the text as given, and the masked text, read the same way, must hold neither the teacher's
// nor the school's name. An empty text passes as it is.
Result<std::string, std::string> check_web_text(ToolContext& context, std::string_view text);

// Whether the compact text holds `name` with its white space removed, as a plain substring; a
// name of fewer than two characters never matches.
bool name_in_compact_text(std::string_view compact, std::string_view name);

// One search of the tool's own: each query checked in order, the step "웹 검색: {masked}" for
// each; the first five results join the sources (a blank title replaced by the host) and every
// result the web results, each address once. The refusal ends it at once, earlier steps kept.
std::optional<std::string> record_web_activity(ToolContext& context,
                                               const std::vector<std::string>& queries,
                                               const std::vector<storage::WebSource>& results);

// Whether a source with exactly this address is listed.
bool source_listed(const std::vector<storage::WebSource>& sources, std::string_view url);

// {"behavior":"deny","message":message}
nlohmann::json permit_deny_json(std::string_view message);

}  // namespace mireudam::chat::tools
