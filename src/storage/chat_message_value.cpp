/*
 * Brings a loosely built JSON message into its stored shape by way of a typed struct. The value is
 * copied and stamped, read into MessageFields, and written out again from there, so nothing the
 * struct does not hold can reach the result. The reader table and the writer name the members
 * separately: a new member has to be added to the struct and to both, in the same place, or it is
 * refused, dropped or moved.
 */
#include "storage/chat_message_value.h"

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
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::storage {
namespace {

enum class MessageRole { kMe, kAi, kDraft, kNote, kJob, kWrote };

// The message's members in writing order.
struct MessageFields {
  std::string id;
  std::string at;
  // The initial value is only a placeholder: the reader requires `role`, so a successful read has
  // replaced it.
  MessageRole role = MessageRole::kMe;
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
  std::optional<std::uint64_t> took;
  std::optional<std::string> via;
  std::optional<std::vector<WebSource>> sources;
  std::optional<bool> masked;
  std::optional<ChatTarget> link;
};

}  // namespace
}  // namespace mireudam::storage

namespace mireudam::json {
// The specialization must stand in the json namespace and come before its first use, which is why
// the storage namespace is closed and reopened around it. The array size is written out, so it has
// to grow with the enum; a size larger than the list would leave an entry with an empty name.
template <>
struct EnumNames<storage::MessageRole> {
  static constexpr std::array<std::pair<storage::MessageRole, std::string_view>, 6> kNames{{
      {storage::MessageRole::kMe, "me"},
      {storage::MessageRole::kAi, "ai"},
      {storage::MessageRole::kDraft, "draft"},
      {storage::MessageRole::kNote, "note"},
      {storage::MessageRole::kJob, "job"},
      {storage::MessageRole::kWrote, "wrote"},
  }};
};
}  // namespace mireudam::json

namespace mireudam::storage {
namespace {

// Not called by name here. The tag argument lets argument-dependent lookup find this overload in
// the namespace of MessageFields.
const json::StructReader<MessageFields>& describe(std::type_identity<MessageFields>) {
  // Built once, on the first call, and shared afterwards. The order of the entries is also the
  // order of the positional form: `id` is element 0, `at` element 1 and `role` element 2, and the
  // stamping in chat_message_from_value relies on the first two.
  static const auto reader = json::StructReader<MessageFields>("ChatMessage")
                                 .required("id", &MessageFields::id)
                                 .required("at", &MessageFields::at)
                                 .required("role", &MessageFields::role)
                                 .optional("text", &MessageFields::text)
                                 .optional("files", &MessageFields::files)
                                 .optional("say", &MessageFields::say)
                                 .optional("questions", &MessageFields::questions)
                                 .optional("answered", &MessageFields::answered)
                                 .optional("answers", &MessageFields::answers)
                                 .optional("ready", &MessageFields::ready)
                                 .optional("steps", &MessageFields::steps)
                                 .optional("local", &MessageFields::local)
                                 .optional("sent", &MessageFields::sent)
                                 .optional("sectionKey", &MessageFields::section_key)
                                 .optional("versionId", &MessageFields::version_id)
                                 .optional("retry", &MessageFields::retry)
                                 .optional("job", &MessageFields::job)
                                 .optional("items", &MessageFields::items)
                                 .optional("took", &MessageFields::took)
                                 .optional("via", &MessageFields::via)
                                 .optional("sources", &MessageFields::sources)
                                 .optional("masked", &MessageFields::masked)
                                 .optional("link", &MessageFields::link)
                                 .short_arrays();
  return reader;
}

// Presence decides, not the value: a present `false`, zero or empty string is written, while an
// absent member leaves no key behind, not even a null.
template <class T>
void put(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

// For members whose type has its own JSON writer. The writer is called only when there is a value,
// so it need not deal with absence.
template <class T, class Write>
void put_with(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value,
              Write write) {
  if (value) out[key] = write(*value);
}

// An ordered_json object keeps its keys in the order they are first assigned, so the order of
// these statements is the order of the stored text.
nlohmann::ordered_json message_json(const MessageFields& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = m.id;
  out["at"] = m.at;
  out["role"] = std::string(json::enum_name(m.role));
  put(out, "text", m.text);
  put_with(out, "files", m.files, file_tags_json);
  put(out, "say", m.say);
  put_with(out, "questions", m.questions, questions_json);
  put(out, "answered", m.answered);
  put_with(out, "answers", m.answers, answers_json);
  put(out, "ready", m.ready);
  put(out, "steps", m.steps);
  put(out, "local", m.local);
  put(out, "sent", m.sent);
  put(out, "sectionKey", m.section_key);
  put(out, "versionId", m.version_id);
  put_with(out, "retry", m.retry, chat_retry_json);
  put_with(out, "job", m.job, chat_job_json);
  put_with(out, "items", m.items, wrote_items_json);
  put(out, "took", m.took);
  put(out, "via", m.via);
  put_with(out, "sources", m.sources, web_sources_json);
  put(out, "masked", m.masked);
  put_with(out, "link", m.link, chat_target_json);
  return out;
}

}  // namespace

json::ReadResult<nlohmann::ordered_json> chat_message_from_value(
    const nlohmann::ordered_json& value, const util::Clock& clock, util::RandomSource& random) {
  // Works on a copy, so the caller's value stays as it was. This JSON type sorts its keys, which
  // does no harm because message_json sets the final order.
  nlohmann::json stamped(value);
  if (stamped.is_object()) {
    // Stamping comes before reading, so an object without `id` and `at` still satisfies the
    // required members, and values the caller supplied are replaced whatever their type.
    stamped["id"] = util::new_ulid(clock, random);
    stamped["at"] = util::now_timestamp(clock);
  } else if (stamped.is_array()) {
    // The size is tested because assigning past the end of a JSON array would lengthen it. An
    // empty array thus stays empty, and the reader judges the length that was really given.
    if (stamped.size() > 0) stamped[0] = util::new_ulid(clock, random);
    if (stamped.size() > 1) stamped[1] = util::now_timestamp(clock);
  }
  auto read = json::read_value<MessageFields>(stamped);
  if (!read) return fail(std::move(read).error());
  return message_json(*read);
}

}  // namespace mireudam::storage
