// ChatMessage: one entry of a conversation's `messages` list (a teacher's message, an AI reply,
// a draft card, a notice, a job card or the sections an agent wrote). Written as one object with
// `id`, `at`, `role` always and the twenty optional members in the fixed order below, each only
// when it holds a value (an empty list, an empty text, false and 0 are values and are written).
// Read strictly from an object or from an array of 3 to 23 values in that order: unknown keys are
// skipped, null leaves an optional member absent, a key given twice in text fails, and a message
// that breaks a rule fails as a whole. Roles do not restrict members. Plain value type; the
// functions are pure and may run on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_read.h"
#include "storage/chat_target.h"
#include "storage/records/chat_message_parts.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::json {
class CompactWriter;
}

namespace mireudam::storage {

// Only kMe and kAi messages are turns of the conversation; the others are kept and passed over
// wherever turns are counted.
enum class ChatRole { kMe, kAi, kDraft, kNote, kJob, kWrote };

struct ChatMessage {
  std::string id;
  std::string at;  // as the page wrote it; not checked
  ChatRole role = ChatRole::kMe;
  std::optional<std::string> text;
  std::optional<std::vector<ChatFileTag>> files;
  std::optional<std::string> say;
  std::optional<std::vector<ChatQuestion>> questions;
  std::optional<bool> answered;
  std::optional<std::vector<ChatAnswer>> answers;
  std::optional<std::vector<std::string>> ready;
  std::optional<std::vector<std::string>> steps;
  std::optional<bool> local;
  std::optional<std::string> sent;
  std::optional<std::string> section_key;
  std::optional<std::string> version_id;
  std::optional<ChatRetry> retry;
  std::optional<ChatJob> job;
  std::optional<std::vector<ChatWroteItem>> items;
  std::optional<std::uint64_t> took;  // milliseconds
  std::optional<std::string> via;
  std::optional<std::vector<WebSource>> sources;
  std::optional<bool> masked;
  std::optional<ChatTarget> link;

  bool is_turn() const { return role == ChatRole::kMe || role == ChatRole::kAi; }
  bool operator==(const ChatMessage&) const = default;
};

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::ChatRole> {
  static constexpr std::array<std::pair<storage::ChatRole, std::string_view>, 6> kNames{{
      {storage::ChatRole::kMe, "me"},
      {storage::ChatRole::kAi, "ai"},
      {storage::ChatRole::kDraft, "draft"},
      {storage::ChatRole::kNote, "note"},
      {storage::ChatRole::kJob, "job"},
      {storage::ChatRole::kWrote, "wrote"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::storage {

const json::StructReader<ChatMessage>& describe(std::type_identity<ChatMessage>);

// A message from JSON text (errors carry the position) or from a parsed value (no position).
json::ReadResult<ChatMessage> read_chat_message(std::string_view text);
json::ReadResult<ChatMessage> read_chat_message_value(const nlohmann::json& value);

// The message object, keys in the fixed order; the enclosing writer chooses the layout.
nlohmann::ordered_json chat_message_json(const ChatMessage& message);
// Appends the message in the compact text form (no white space, raw UTF-8).
void serialize_chat_message(std::string& out, const ChatMessage& message);
// The same, as a value of a longer text that `json` is writing.
void append_chat_message(json::CompactWriter& json, const ChatMessage& message);
// The value form: the same members in a key-sorted object, `took` an unsigned number.
nlohmann::json chat_message_to_value(const ChatMessage& message);

// A sample message built from `object` with a fresh upper-case ULID as `id` and the clock's time
// as `at`, whatever the object held for them. Fails with "체험 대화를 만들지 못했습니다: {}" and
// the reader's description.
Result<ChatMessage> chat_message_from_value(nlohmann::json object, const util::Clock& clock,
                                            util::RandomSource& random);

}  // namespace mireudam::storage
