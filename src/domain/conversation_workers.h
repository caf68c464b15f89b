// The conversation workers: what the chat commands do to the conversations once their arguments
// are read. Getting the conversation of a target (or an unsaved empty one), listing the
// conversations shown beside a class, saving the messages the page sends, renaming and pinning,
// linking a general conversation to a student or a class room, and deleting a conversation with
// the files filed under it. Conversations are saved without a revision check: the last save
// wins. Thread rule: thread-safe. Gets, lists and profile_for_target hold the read lock while
// they look; changes hold the write lock from the target check and the lookup to their last save.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/json_read.h"
#include "json/json_text.h"
#include "storage/chat_target.h"
#include "storage/records/chat_record.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

inline constexpr std::size_t kMaxTitleChars = 60;

struct ChatSaveInput {
  storage::ChatTarget target;
  std::vector<storage::ChatMessage> messages;  // oldest first, as the page sent them
  storage::ChatProfile profile;
  std::uint32_t idk = 0;
};

struct ChatUpdateInput {
  std::string id;
  std::optional<std::string> title;  // absent: unchanged
  std::optional<bool> pinned;        // absent: unchanged
};

struct ChatAttachInput {
  std::string id;
  storage::ChatTarget target;  // its chatId is ignored
};

enum class ChatDeleteFiles { kMove, kDelete };

struct ChatDeleteInput {
  std::string id;
  ChatDeleteFiles files = ChatDeleteFiles::kMove;
};

// The rule list the teacher edited for the target's conversation.
struct ChatRulesInput {
  storage::ChatTarget target;
  std::vector<std::string> rules;
};

// The command arguments, read by name: every member required except the update's `title` and
// `pinned`; unknown keys ignored; `files` is "move" or "delete".
const json::StructReader<ChatSaveInput>& describe(std::type_identity<ChatSaveInput>);
const json::StructReader<ChatUpdateInput>& describe(std::type_identity<ChatUpdateInput>);
const json::StructReader<ChatAttachInput>& describe(std::type_identity<ChatAttachInput>);
const json::StructReader<ChatDeleteInput>& describe(std::type_identity<ChatDeleteInput>);
const json::StructReader<ChatRulesInput>& describe(std::type_identity<ChatRulesInput>);

// The profile the owner's live conversations give, field by field: the value of the newest
// conversation (by `updatedAt`; equal times keep id order) whose field is not blank, as stored.
storage::ChatProfile profile_for_target(const storage::RecordStore& store,
                                        const storage::ChatTarget& target);

// A copy of the target's conversation; without one, a new unsaved conversation (a student's with
// the profile of the student's other conversations). Fails with check_chat_target's sentence.
// Never writes.
Result<storage::Conversation> chat_get_worker(const storage::RecordStore& store,
                                              const storage::ChatTarget& target);
// The same conversation as chat_get's answer: its compact JSON text, a stored one written
// straight from the store's record under the read lock, nothing copied.
Result<json::JsonText> chat_get_text_worker(const storage::RecordStore& store,
                                            const storage::ChatTarget& target);

// The list items of the live conversations that have a message or a title and that the class
// admits: general ones always; with a live class, its room conversations and its members'
// conversations (without a class for a homeroom or club, with this class for a subject class).
// No class, or one that is missing or deleted: general ones only. Pinned first, then newest
// `updatedAt`, then greatest id.
std::vector<nlohmann::ordered_json> chat_list_worker(const storage::RecordStore& store,
                                                     const std::optional<std::string>& class_id);

// Replaces the messages (their last 300), the profile and `idk` of the target's conversation,
// made when there is none. A memory summary is dropped (`summary` emptied, `summaryThrough`
// removed, `masked` false; rules kept) when the incoming messages lack a stored "me" or "ai"
// message it covered. Returns the saved conversation.
Result<storage::Conversation> chat_save_worker(storage::RecordStore& store,
                                               const ChatSaveInput& input);

// Sets the title (white space collapsed, cut to 60 characters; empty removes it) and the pinned
// flag, as given, and saves even when nothing changed. Returns the list item of the saved
// conversation. Fails with "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다." or the save's
// sentence.
Result<nlohmann::ordered_json> chat_update_worker(storage::RecordStore& store,
                                                  const ChatUpdateInput& input);

// Links a general conversation to the target's student (and class) or class room. Fails with
// the missing sentence, "이미 학생이나 반과 이어진 대화입니다.", the target check's sentence, or
// "이을 학생이나 반이 없습니다." for a general target.
Result<storage::Conversation> chat_attach_worker(storage::RecordStore& store,
                                                 const ChatAttachInput& input);

// Deletes the conversation after its files: each live material of its folder, in id order, is
// moved into the conversation's class (its live class; else its student's live non-subject class
// created first; else the shared folder) or soft-deleted with its files removed. The first
// failing save or removal stops the delete with its sentence; materials handled before stay as
// they are and the conversation stays live.
Result<void> chat_delete_worker(storage::RecordStore& store, const ChatDeleteInput& input);

}  // namespace mireudam::domain

namespace mireudam::json {
template <>
struct EnumNames<domain::ChatDeleteFiles> {
  static constexpr std::array<std::pair<domain::ChatDeleteFiles, std::string_view>, 2> kNames{{
      {domain::ChatDeleteFiles::kMove, "move"},
      {domain::ChatDeleteFiles::kDelete, "delete"},
  }};
};
}  // namespace mireudam::json
