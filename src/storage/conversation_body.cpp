/*
 * Converts between a conversation's JSON body and the typed ConversationBody. Reading goes through
 * `member`, which finds a key, and small readers that check the value's type and fall back to a
 * default, so one bad field does not spoil the others. Writing builds a fresh object and swaps it
 * in whole. A change to a stored conversation is thus a read, an edit of the struct and a write.
 */
#include "storage/conversation_body.h"

#include <limits>

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

// The result points into `object` and lives only as long as that value stays unchanged. A key
// holding null gives a non-null pointer to a JSON null, which is why callers still test the type.
const ordered_json* member(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool flag(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

ChatProfile read_profile(const ordered_json& object) {
  return ChatProfile{optional_text(object, "role"), optional_text(object, "club"),
                     optional_text(object, "career")};
}

// An absent memory and an empty one differ: a `memory` of {} yields a ChatMemory with an empty
// summary and no rules, while a missing or non-object value yields nothing.
std::optional<ChatMemory> read_memory(const ordered_json& body) {
  const ordered_json* object = member(body, "memory");
  if (object == nullptr || !object->is_object()) return std::nullopt;
  ChatMemory memory;
  memory.summary = optional_text(*object, "summary").value_or("");
  memory.summary_through = optional_text(*object, "summaryThrough");
  if (const ordered_json* rules = member(*object, "rules"); rules && rules->is_array()) {
    for (const ordered_json& rule : *rules) {
      // Entries that are not strings are skipped; the rest keep their order.
      if (rule.is_string()) memory.rules.push_back(rule.get<std::string>());
    }
  }
  memory.rules_through = optional_text(*object, "rulesThrough");
  memory.masked = flag(*object, "masked");
  return memory;
}

std::uint32_t read_idk(const ordered_json& body) {
  const ordered_json* value = member(body, "idk");
  // The JSON library marks parsed whole numbers from 0 up as unsigned, so -1 and 2.5 both read as
  // 0.
  if (value == nullptr || !value->is_number_unsigned()) return 0;
  const auto number = value->get<std::uint64_t>();
  // Without this check the cast would wrap: 4294967297 would become 1 instead of 0.
  if (number > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(number);
}

// An unset text leaves its key out instead of writing null, but a text that is set and empty is
// written as "".
void put_text(ordered_json& object, const char* key, const std::optional<std::string>& text) {
  if (text) object[key] = *text;
}

}  // namespace

std::optional<std::string> optional_text(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> message_id(const ordered_json& message) {
  return optional_text(message, "id");
}
std::optional<std::string> message_role(const ordered_json& message) {
  return optional_text(message, "role");
}
std::optional<std::string> message_text(const ordered_json& message) {
  return optional_text(message, "text");
}

ConversationBody read_conversation_body(const Conversation& record) {
  const ordered_json& body = *record.body;
  ConversationBody out;
  out.class_id = optional_text(body, "classId");
  out.student_id = optional_text(body, "studentId");
  if (const ordered_json* messages = member(body, "messages"); messages && messages->is_array()) {
    // The array is copied as it stands; its elements are not checked, and `message_id` and its
    // siblings cope with ones that are not objects.
    out.messages = *messages;
  }
  // A `profile` that is not an object gives a profile with no field set, since `member` finds
  // nothing in it.
  if (const ordered_json* profile = member(body, "profile")) out.profile = read_profile(*profile);
  out.idk = read_idk(body);
  out.title = optional_text(body, "title");
  out.pinned = flag(body, "pinned");
  out.memory = read_memory(body);
  return out;
}

ordered_json chat_profile_json(const ChatProfile& profile) {
  ordered_json out = ordered_json::object();
  put_text(out, "role", profile.role);
  put_text(out, "club", profile.club);
  put_text(out, "career", profile.career);
  return out;
}

// `summary` and `rules` are written even when empty, so a memory that is set stays set when read
// back.
ordered_json chat_memory_json(const ChatMemory& memory) {
  ordered_json out = ordered_json::object();
  out["summary"] = memory.summary;
  put_text(out, "summaryThrough", memory.summary_through);
  out["rules"] = memory.rules;
  put_text(out, "rulesThrough", memory.rules_through);
  if (memory.masked) out["masked"] = true;
  return out;
}

// The keys come out in the order of the assignments below, because ordered_json keeps insertion
// order.
void write_conversation_body(Conversation& record, const ConversationBody& body) {
  ordered_json out = ordered_json::object();
  put_text(out, "classId", body.class_id);
  put_text(out, "studentId", body.student_id);
  // `messages` could hold any JSON value in the struct; one that is not an array is stored as an
  // empty array.
  out["messages"] = body.messages.is_array() ? body.messages : ordered_json::array();
  out["profile"] = chat_profile_json(body.profile);
  out["idk"] = body.idk;
  put_text(out, "title", body.title);
  if (body.pinned) out["pinned"] = true;
  if (body.memory) out["memory"] = chat_memory_json(*body.memory);
  record.body = std::move(out);
}

}  // namespace mireudam::storage
