// ChatTarget: what a conversation is about (one student, in the homeroom or within a subject
// class; a whole class room; or nothing in particular) and, optionally, which stored
// conversation is meant. A conversation's own target follows from its (`classId`, `studentId`)
// pair and its id; this file holds that owner rule, the check of a target against the store,
// and the lookup of a target's conversation. Functions taking the state expect the caller to
// hold the store's lock (either mode). Plain value type; the functions are pure over the state.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::storage {

struct Conversation;
class RecordStoreState;

enum class ChatTargetKind { kStudent, kRoom, kGeneral };

struct ChatTarget {
  ChatTargetKind kind = ChatTargetKind::kGeneral;
  std::string student_id;               // student targets only
  std::optional<std::string> class_id;  // room: always; student: the subject class, if any
  std::optional<std::string> chat_id;   // general: always; others: when one conversation is meant

  static ChatTarget student(std::string student_id, std::optional<std::string> class_id = {},
                            std::optional<std::string> chat_id = {});
  static ChatTarget room(std::string class_id, std::optional<std::string> chat_id = {});
  static ChatTarget general(std::string chat_id);

  bool operator==(const ChatTarget&) const = default;
};

// "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다."
extern const std::string_view kConversationMissing;
// "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."
extern const std::string_view kClassMissing;
// "학생 대화의 반은 교과 반이어야 합니다(담임 반 대화에는 반이 없습니다)."
extern const std::string_view kStudentChatNeedsSubjectClass;
// "이 학생은 그 교과 반 명단에 없습니다."
extern const std::string_view kStudentNotInSubjectClass;

// The written form: `kind` first, then the variant's fields, optional ones only when present.
nlohmann::ordered_json chat_target_json(const ChatTarget& target);

// Whether two targets designate the same subject: the same `classId` and the same `studentId`,
// an absent value matching only an absent one; `chatId` takes no part.
bool same_subject(const ChatTarget& a, const ChatTarget& b);

// The target a stored conversation is about, with its id as `chatId`.
ChatTarget target_of_conversation(const Conversation& record);

// Whether the conversation belongs to the owner the target names (its `chatId` is not looked
// at): the same student and the same class or none (student), no student and the same class
// (room), neither (general).
bool same_target_pair(const Conversation& record, const ChatTarget& target);

// Whether the target may be used, checked in this order: the `chatId` rule (26 characters of the
// ULID alphabet in either case, then the record-id rule; "올바르지 않은 대화 id입니다: {}"), a stored conversation of that id must be live (kConversationMissing) and have
// the target's owner ("이 대화는 다른 상대의 대화입니다."); a room's class must be live
// (kClassMissing); a student must be live ("학생을 찾을 수 없습니다. 이미 삭제되었을 수
// 있습니다."), and a student target's class live, a subject class ("학생 대화의 반은 교과 반이어야
// 합니다(담임 반 대화에는 반이 없습니다).") that lists the student ("이 학생은 그 교과 반 명단에
// 없습니다.").
Result<void> check_chat_target(const RecordStoreState& state, const ChatTarget& target);

// The live conversation of the target's owner (and of its `chatId` when given) with the greatest
// `updatedAt`, then the greater `rev`, then the later id; nothing when there is none. The pointer
// lives while the lock is held and nothing is saved.
const Conversation* find_conversation(const RecordStoreState& state, const ChatTarget& target);

// A new, unsaved conversation of the target: its id is the target's `chatId` (empty without one,
// so the first save gives it a new id), empty times, `rev` 0, the target's student and class, no
// messages, an empty profile, `idk` 0, no title, not pinned, no memory.
Conversation empty_conversation_for(const ChatTarget& target);

}  // namespace mireudam::storage

namespace mireudam::json {

// Reads a target from an object whose `kind` ("student", "room" or "general", exactly) may stand
// anywhere among its keys, or from an array whose first element is the kind and whose further
// elements are the variant's fields in order (trailing optional ones may be left out). Keys of
// other variants and unknown keys are ignored; a required field must be a string, an optional
// one a string or null. As std::optional<ChatTarget> (a message's `link`) null is no target.
template <>
struct Reader<storage::ChatTarget> {
  static ReadResult<void> read(Source& source, storage::ChatTarget& out);
  static std::string expected() { return "internally tagged enum ChatTarget"; }
};

}  // namespace mireudam::json
