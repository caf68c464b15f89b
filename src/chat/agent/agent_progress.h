// What the teacher watches while the agent works: a short label for the phase or the tool at
// work, the answer as far as it has been written (cut out of its envelope, the students' names
// put back, with the run's step lines), the error shown when the run's tool server cannot open,
// and the web sources of a finished answer completed with the titles and snippets the searches
// returned.
// Thread rule: pure but for reading the context's alias table; the agent run's task.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/tools/tool_context.h"
#include "providers/ai_error.h"
#include "providers/chat_progress.h"
#include "storage/records/chat_message_parts.h"

namespace mireudam::chat {

// One thing the agent run reports: it thinks, it writes answer text, or it calls a tool (the
// name bare or as "mcp__mrd__" and the bare name).
struct AgentEvent {
  enum class Kind { kThinking, kAnswerText, kToolCall };
  Kind kind = Kind::kThinking;
  std::string tool_name;  // kToolCall
};

// The progress of the event: {targetKey, step {now: label, done: ""}}, or none for a tool
// without a label.
std::optional<ai::ChatProgress> event_progress(std::string_view job_key, const AgentEvent& event);

// The progress of a tool call, by its name with "mcp__mrd__" removed; none for a name outside
// the table (exact and case-sensitive; `permit` has none).
std::optional<ai::ChatProgress> tool_progress_label(std::string_view job_key,
                                                    std::string_view tool_name);

// {targetKey, partial, steps}: the answer so far cut out of its envelope with the names put
// back (the restore's warnings dropped), and a copy of the run's steps.
ai::ChatProgress unmask_partial_answer(std::string_view job_key,
                                       const tools::ToolContext& context,
                                       std::string_view answer);

// The visible answer: after "<<<MRD:BEGIN:"…">>>" (before the marker while ">>>" has not come),
// up to "<<<MRD:END", without a beginning of an end marker at its end, trimmed.
std::string extract_envelope_body(std::string_view answer);

// PROCESS_FAILED "자료를 직접 읽는 방식에 쓸 도구 서버를 열지 못했습니다." with the start error as
// detail, retryable, no action.
ai::AiError tool_server_error(std::string_view start_error);

// The answer's sources, each completed from the web results with its exact address: a missing
// snippet taken, a blank title or one that is the address's host replaced by the result's
// title when that is not blank. Order unchanged.
std::vector<storage::WebSource> merge_source_details(
    std::vector<storage::WebSource> sources, const std::vector<storage::WebSource>& results);

}  // namespace mireudam::chat
