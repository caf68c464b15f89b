// The interviewer turn, the body of chat_turn: in a student's conversation the AI asks the teacher
// short questions with option cards so that concrete scenes come out, and every scene the teacher
// confirmed comes back in the reply and is saved at once as an observation note of the student.
// The body opens the conversation's job, builds the context, passes the assist gate, sends the
// interviewer prompt through the chat send step, reads the reply with the names restored, saves
// the scenes and answers the page; it never writes the conversation (the page saves its messages
// with chat_save). A homeroom chat works on behavior, autonomy, career and club, a subject chat
// (the target names a subject class of the student) on subject_detail only.
// Thread rule: the body runs on the command's Long-pool task; the reader is pure.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_entry.h"
#include "chat/context/internal/student_context.h"
#include "chat/send/internal/chat_send.h"
#include "providers/ai_error.h"
#include "storage/records/chat_message_parts.h"
#include "storage/records/chat_record.h"
#include "util/result.h"

namespace mireudam::chat {

// The reply as read: every text with the names put back and trimmed.
struct InterviewerReply {
  std::string say;
  std::vector<storage::ChatQuestion> questions;  // at most 3
  std::vector<CapturedScene> captured;           // details not known before, each once
  std::vector<std::string> ready;
  storage::ChatProfile profile;
  std::optional<storage::ChatAction> action;

  bool operator==(const InterviewerReply&) const = default;
};

// Runs one turn. Fails with the refusals of the job opening, the chat class, the context, the gate,
// the teacher's message and the send step as they come, or UNKNOWN with the save's sentence when a
// scene cannot be saved (the notes saved before it stay). The job ends on every way out.
Result<ChatTurnReply, ai::AiError> chat_turn_body(const ChatWork& work, const ChatTurnInput& input);

// The answer's JSON object as the page gets it. The profile starts as the context's and `say` as
// empty ("알겠어요." when there is neither a remark nor a question); a reply that is no object
// keeps them. Restoring warnings join the answer's, each once.
InterviewerReply read_interviewer_reply(ChatRequestAnswer& answer,
                                        const context::StudentChatContext& context);

// The array's strings the chat may write, in array order, duplicates kept; nothing for a value
// that is no array.
std::vector<std::string> allowed_section_keys(const nlohmann::json& keys,
                                              const storage::Class* chat_class);

}  // namespace mireudam::chat
