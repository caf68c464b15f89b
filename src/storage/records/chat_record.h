// Conversation: one chat of the teacher with the AI, stored as `data/chats/<id>.json`.
//
// Conversation file form, keys in this order: the record metadata, `classId` and `studentId`
// (when set), `messages` (always; see chat_message.h), `profile` (always; `role`, `club`,
// `career` each when set, so `{}` when nothing is known), `idk` (always), `title` (when set),
// `pinned` (only when true), `memory` (when set: `summary`, `summaryThrough` when set, `rules`,
// `rulesThrough` when set, `masked` only when true). The command results carry the same keys
// compact. Reading is strict wherever a conversation is read (file, archive entry): one object;
// `messages`, `profile`, `idk` (whole, 0..4294967295) and the metadata required; the three texts
// string or null; `pinned` and the memory's `summary`, `rules`, `masked` may be missing but not
// null; a key given twice in the conversation, its profile, its memory or a message fails; other
// keys go to the metadata reader and are dropped on the next write.
// Plain value types.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"
#include "storage/record_meta.h"
#include "storage/records/chat_message.h"

namespace mireudam::storage {

inline constexpr std::size_t kMaxStoredMessages = 300;

// What the interviewer has learned about the student; absent: not known yet.
struct ChatProfile {
  std::optional<std::string> role;
  std::optional<std::string> club;
  std::optional<std::string> career;

  bool operator==(const ChatProfile&) const = default;
};

struct ChatMemory {
  std::string summary;
  std::optional<std::string> summary_through;  // id of the last message the summary covers
  std::vector<std::string> rules;
  std::optional<std::string> rules_through;
  bool masked = false;

  bool operator==(const ChatMemory&) const = default;
};

// A plain value: copying it gives an independent conversation.
struct Conversation {
  RecordMeta meta;
  std::optional<std::string> class_id;
  std::optional<std::string> student_id;
  std::vector<ChatMessage> messages;  // oldest first
  ChatProfile profile;
  std::uint32_t idk = 0;  // "잘 모르겠어요" turns in a row, kept for the page
  std::optional<std::string> title;
  bool pinned = false;
  std::optional<ChatMemory> memory;

  bool operator==(const Conversation&) const = default;
};

const json::StructReader<ChatProfile>& describe(std::type_identity<ChatProfile>);
const json::StructReader<ChatMemory>& describe(std::type_identity<ChatMemory>);
const json::StructReader<Conversation>& describe(std::type_identity<Conversation>);

json::ReadResult<Conversation> read_chat_record(std::string_view text);

// The file form as an ordered object (the store dumps it pretty).
nlohmann::ordered_json chat_json(const Conversation& record);
// The command-result form: the file form's keys as compact text, raw UTF-8.
std::string conversation_result_json(const Conversation& record);
// Appends the same compact text, written straight from the record (chat_get's answer).
void append_chat_text(std::string& out, const Conversation& record);
// The value form: the file form's members in key-sorted objects, so that two conversations
// compare equal whatever order their keys were read in.
nlohmann::json conversation_to_value(const Conversation& record);

nlohmann::ordered_json chat_profile_json(const ChatProfile& profile);
nlohmann::ordered_json chat_memory_json(const ChatMemory& memory);

}  // namespace mireudam::storage
