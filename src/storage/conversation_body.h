// The fields of a stored conversation that the store reads and sets, over the record's JSON
// body. File form after the record metadata: `classId` (when set), `studentId` (when set),
// `messages` (always), `profile` (always; `role`, `club`, `career` each when set), `idk`
// (always), `title` (when set), `pinned` (only when true), `memory` (when set: `summary`,
// `summaryThrough` when set, `rules`, `rulesThrough` when set, `masked` only when true).
// Messages stay JSON objects exactly as the page sent them; the store reads only their `id`,
// `role` and `text`. Reading a body is lenient (a value of the wrong type reads as absent or as
// its default); writing always gives the file form above, in that key order, and drops keys the
// form does not have. Plain value types; pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/records/chat_record.h"

namespace mireudam::storage {

inline constexpr std::size_t kMaxStoredMessages = 300;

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

struct ConversationBody {
  std::optional<std::string> class_id;
  std::optional<std::string> student_id;
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();  // always an array
  ChatProfile profile;
  std::uint32_t idk = 0;
  std::optional<std::string> title;
  bool pinned = false;
  std::optional<ChatMemory> memory;
};

ConversationBody read_conversation_body(const Conversation& record);
// Replaces the record's body by the file form of `body`; the metadata stays.
void write_conversation_body(Conversation& record, const ConversationBody& body);

nlohmann::ordered_json chat_profile_json(const ChatProfile& profile);
nlohmann::ordered_json chat_memory_json(const ChatMemory& memory);

// What the store reads of a message: absent when the message lacks it or holds another type.
std::optional<std::string> message_id(const nlohmann::ordered_json& message);
std::optional<std::string> message_role(const nlohmann::ordered_json& message);
std::optional<std::string> message_text(const nlohmann::ordered_json& message);

// The optional text under `key` of an object: absent when missing, null or not a string.
std::optional<std::string> optional_text(const nlohmann::ordered_json& object,
                                         std::string_view key);

}  // namespace mireudam::storage
