// The writing level a teacher set for one student in a class (the class's `levels`), as the
// drafting and the agent read it for a chat. Pure; any thread.
#pragma once

#include <optional>

#include "chat/context/internal/student_context.h"
#include "storage/records/class_record.h"

namespace mireudam::chat::context {

// The level stored for the context's student in the context class, when that class fits the
// chat: a subject class for a subject chat (one naming its class), a homeroom class otherwise.
// None without a context class, for a class of another kind, or for a student without a level.
std::optional<storage::ClassLevel> student_writing_level(const StudentChatContext& context);

}  // namespace mireudam::chat::context
