/*
 * Looks up the student's level in the context's class, which must be a subject class when a class
 * was requested and a homeroom otherwise; a missing class, another kind or no entry gives no
 * level.
 */
#include "chat/context/internal/writing_level.h"

namespace mireudam::chat::context {

std::optional<storage::ClassLevel> student_writing_level(const StudentChatContext& context) {
  if (!context.context_class) return std::nullopt;
  const storage::Class& the_class = *context.context_class;
  const storage::ClassKind fits = context.requested_class != nullptr
                                      ? storage::ClassKind::kSubject
                                      : storage::ClassKind::kHomeroom;
  if (the_class.kind != fits) return std::nullopt;
  const auto level = the_class.levels.find(context.student.meta.id);
  if (level == the_class.levels.end()) return std::nullopt;
  return level->second;
}

}  // namespace mireudam::chat::context
