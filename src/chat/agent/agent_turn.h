// The body of `chat_agent`: one turn of agent mode in a student's, a class room's or a general
// conversation. It prepares what is sent (the kind, the system prompt, the context and the
// teacher's message, every name masked with the turn's table), hands the run to `agent_run`, reads
// the answer out of its envelope with the names put back, and answers one result made of what the
// tools did. It saves no conversation; the tools save notes, drafts and files as they go.
// Thread rule: one turn per call, on the command's Long-pool task.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_entry.h"
#include "providers/ai_error.h"
#include "storage/records/class_record.h"
#include "util/result.h"

namespace mireudam::chat::agent {

// The run's time limit: the larger of 600 s and five times the setting, never overflowing.
std::chrono::seconds agent_time_limit(std::uint32_t timeout_sec);

// UNKNOWN "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."
ai::AiError missing_record_error();

// A copy of the class when it is a subject class.
std::optional<storage::Class> subject_class_of(const storage::Class& the_class);

// The classmates' ids in their order without `student_id`.
std::vector<std::string> classmate_ids_except(const std::vector<std::string>& classmates,
                                              const std::string& student_id);

Result<ChatAgentReply, ai::AiError> agent_turn_body(const ChatWork& work,
                                                    const ChatAgentInput& input);

}  // namespace mireudam::chat::agent
