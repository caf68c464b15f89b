/*
 * Reads a whole conversation from JSON text and writes it back with its metadata, messages,
 * profile and memory. chat_json builds an ordered tree, from which the compact text and the
 * key-sorted value are made, while append_chat_text streams the same keys in the same order
 * without a tree. Each path hands the messages to the message writer of its own kind. A key added
 * or moved in one path has to follow in the other, and a new key also needs an entry in the
 * reader's table.
 */
#include "storage/records/chat_record.h"

#include <nlohmann/json.hpp>

#include "json/compact_writer.h"
#include "json/json_write.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

void put_text(ordered_json& object, const char* key, const std::optional<std::string>& text) {
  if (text) object[key] = *text;
}

}  // namespace

// No member is required, and chat_profile_json writes a profile with nothing set as {}.
const json::StructReader<ChatProfile>& describe(std::type_identity<ChatProfile>) {
  static const auto reader = json::StructReader<ChatProfile>("ChatProfile", 0)
                                 .optional("role", &ChatProfile::role)
                                 .optional("club", &ChatProfile::club)
                                 .optional("career", &ChatProfile::career);
  return reader;
}

// masked cannot be a required member, because the writers leave it out when it is false.
const json::StructReader<ChatMemory>& describe(std::type_identity<ChatMemory>) {
  static const auto reader = json::StructReader<ChatMemory>("ChatMemory", 0)
                                 .defaulted("summary", &ChatMemory::summary)
                                 .optional("summaryThrough", &ChatMemory::summary_through)
                                 .defaulted("rules", &ChatMemory::rules)
                                 .optional("rulesThrough", &ChatMemory::rules_through)
                                 .defaulted("masked", &ChatMemory::masked);
  return reader;
}

// The metadata is merged: its members sit beside the conversation's own keys and not in a nested
// object, matching the writers, which put them into the same object. As there, pinned may be
// missing because it is written only when true.
const json::StructReader<Conversation>& describe(std::type_identity<Conversation>) {
  static const auto reader = json::StructReader<Conversation>("Conversation")
                                 .optional("classId", &Conversation::class_id)
                                 .optional("studentId", &Conversation::student_id)
                                 .required("messages", &Conversation::messages)
                                 .required("profile", &Conversation::profile)
                                 .required("idk", &Conversation::idk)
                                 .optional("title", &Conversation::title)
                                 .defaulted("pinned", &Conversation::pinned)
                                 .optional("memory", &Conversation::memory)
                                 .merged(&Conversation::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

json::ReadResult<Conversation> read_chat_record(std::string_view text) {
  return json::read_text<Conversation>(text);
}

ordered_json chat_profile_json(const ChatProfile& profile) {
  ordered_json out = ordered_json::object();
  put_text(out, "role", profile.role);
  put_text(out, "club", profile.club);
  put_text(out, "career", profile.career);
  return out;
}

// summary and rules are written even when empty, while the two optional marks appear only when set
// and masked only when true.
ordered_json chat_memory_json(const ChatMemory& memory) {
  ordered_json out = ordered_json::object();
  out["summary"] = memory.summary;
  put_text(out, "summaryThrough", memory.summary_through);
  out["rules"] = memory.rules;
  put_text(out, "rulesThrough", memory.rules_through);
  if (memory.masked) out["masked"] = true;
  return out;
}

ordered_json chat_json(const Conversation& record) {
  ordered_json out = ordered_json::object();
  // Called before any other key is set, so the metadata leads the object. append_chat_text keeps
  // the same order.
  write_record_meta(out, record.meta);
  put_text(out, "classId", record.class_id);
  put_text(out, "studentId", record.student_id);
  ordered_json messages = ordered_json::array();
  for (const ChatMessage& message : record.messages) messages.push_back(chat_message_json(message));
  // Moves the array, which spares a deep copy of all the messages; it is not used again.
  out["messages"] = std::move(messages);
  out["profile"] = chat_profile_json(record.profile);
  // Required by the reader, so it is written for 0 as well.
  out["idk"] = record.idk;
  put_text(out, "title", record.title);
  if (record.pinned) out["pinned"] = true;
  if (record.memory) out["memory"] = chat_memory_json(*record.memory);
  return out;
}

// Holds the whole tree in memory before making the text. append_chat_text avoids that for long
// conversations.
std::string conversation_result_json(const Conversation& record) {
  return json::to_compact_text(chat_json(record));
}

void append_chat_text(std::string& out, const Conversation& record) {
  // Room for the whole answer at once, as near as the messages' texts and their members tell, so
  // that a long conversation is not copied again each time the text doubles.
  constexpr std::size_t kMembersOfAMessage = 160;
  // Starts from out.size() because reserve sets the total capacity and not the extra room. With an
  // empty out and one message of 40 bytes of text and steps of 10 and 20 bytes, the sum is 512 +
  // 160 + 40 + 13 + 23 = 748. Escapes and other members can exceed the estimate; the string then
  // just grows as usual.
  std::size_t expected = out.size() + 512;
  for (const ChatMessage& message : record.messages) {
    expected += kMembersOfAMessage + (message.text ? message.text->size() : 0);
    if (message.steps) {
      // The 3 covers the two quotes and the comma around each step.
      for (const std::string& step : *message.steps) expected += step.size() + 3;
    }
  }
  out.reserve(expected);
  json::CompactWriter json(out);
  // Writes into whichever object is open at the time of the call, so the same helper serves the
  // record, the profile and the memory. Moving a call across begin_object or end_object moves its
  // key to another object.
  const auto text = [&]<std::size_t N>(const char (&key)[N], const std::optional<std::string>& value) {
    if (!value) return;
    json.key(key);
    json.string(*value);
  };
  json.begin_object();
  append_record_meta(json, record.meta);
  text("classId", record.class_id);
  text("studentId", record.student_id);
  json.key("messages");
  json.begin_array();
  for (const ChatMessage& message : record.messages) {
    // Starts each array element; append_chat_message itself writes only the object.
    json.item();
    append_chat_message(json, message);
  }
  json.end_array();
  json.key("profile");
  // Opened even when all three members are absent, since the reader requires the profile key.
  json.begin_object();
  text("role", record.profile.role);
  text("club", record.profile.club);
  text("career", record.profile.career);
  json.end_object();
  json.key("idk");
  json.number(record.idk);
  text("title", record.title);
  if (record.pinned) {
    json.key("pinned");
    json.boolean(true);
  }
  // Absent memory writes no key, whereas memory that is present but empty still writes its summary
  // as "" and its rules as [].
  if (record.memory) {
    const ChatMemory& memory = *record.memory;
    json.key("memory");
    json.begin_object();
    json.key("summary");
    json.string(memory.summary);
    text("summaryThrough", memory.summary_through);
    json.key("rules");
    json.strings(memory.rules);
    text("rulesThrough", memory.rules_through);
    if (memory.masked) {
      json.key("masked");
      json.boolean(true);
    }
    json.end_object();
  }
  json.end_object();
}

// The conversion from the ordered tree sorts the keys, in nested objects too, while arrays such as
// messages keep their order.
nlohmann::json conversation_to_value(const Conversation& record) {
  return nlohmann::json(chat_json(record));
}

}  // namespace mireudam::storage
