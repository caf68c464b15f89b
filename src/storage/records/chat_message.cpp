#include "storage/records/chat_message.h"

#include <fmt/format.h>

#include "json/json_write.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

template <class T>
void put(ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

template <class T, class Write>
void put(ordered_json& out, const char* key, const std::optional<T>& value, Write write) {
  if (value) out[key] = write(*value);
}

ordered_json texts_json(const std::vector<std::string>& texts) {
  ordered_json out = ordered_json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

}  // namespace

const json::StructReader<ChatMessage>& describe(std::type_identity<ChatMessage>) {
  static const auto reader = json::StructReader<ChatMessage>("ChatMessage")
                                 .short_arrays()
                                 .required("id", &ChatMessage::id)
                                 .required("at", &ChatMessage::at)
                                 .required("role", &ChatMessage::role)
                                 .optional("text", &ChatMessage::text)
                                 .optional("files", &ChatMessage::files)
                                 .optional("say", &ChatMessage::say)
                                 .optional("questions", &ChatMessage::questions)
                                 .optional("answered", &ChatMessage::answered)
                                 .optional("answers", &ChatMessage::answers)
                                 .optional("ready", &ChatMessage::ready)
                                 .optional("steps", &ChatMessage::steps)
                                 .optional("local", &ChatMessage::local)
                                 .optional("sent", &ChatMessage::sent)
                                 .optional("sectionKey", &ChatMessage::section_key)
                                 .optional("versionId", &ChatMessage::version_id)
                                 .optional("retry", &ChatMessage::retry)
                                 .optional("job", &ChatMessage::job)
                                 .optional("items", &ChatMessage::items)
                                 .optional("took", &ChatMessage::took)
                                 .optional("via", &ChatMessage::via)
                                 .optional("sources", &ChatMessage::sources)
                                 .optional("masked", &ChatMessage::masked)
                                 .optional("link", &ChatMessage::link);
  return reader;
}

json::ReadResult<ChatMessage> read_chat_message(std::string_view text) {
  return json::read_text<ChatMessage>(text);
}

json::ReadResult<ChatMessage> read_chat_message_value(const nlohmann::json& value) {
  return json::read_value<ChatMessage>(value);
}

ordered_json chat_message_json(const ChatMessage& message) {
  ordered_json out = ordered_json::object();
  out["id"] = message.id;
  out["at"] = message.at;
  out["role"] = std::string(json::enum_name(message.role));
  put(out, "text", message.text);
  put(out, "files", message.files, file_tags_json);
  put(out, "say", message.say);
  put(out, "questions", message.questions, questions_json);
  put(out, "answered", message.answered);
  put(out, "answers", message.answers, answers_json);
  put(out, "ready", message.ready, texts_json);
  put(out, "steps", message.steps, texts_json);
  put(out, "local", message.local);
  put(out, "sent", message.sent);
  put(out, "sectionKey", message.section_key);
  put(out, "versionId", message.version_id);
  put(out, "retry", message.retry, chat_retry_json);
  put(out, "job", message.job, chat_job_json);
  put(out, "items", message.items, wrote_items_json);
  put(out, "took", message.took);
  put(out, "via", message.via);
  put(out, "sources", message.sources, web_sources_json);
  put(out, "masked", message.masked);
  put(out, "link", message.link, chat_target_json);
  return out;
}

void serialize_chat_message(std::string& out, const ChatMessage& message) {
  out += json::to_compact_text(chat_message_json(message));
}

nlohmann::json chat_message_to_value(const ChatMessage& message) {
  return nlohmann::json(chat_message_json(message));
}

Result<ChatMessage> chat_message_from_value(nlohmann::json object, const util::Clock& clock,
                                            util::RandomSource& random) {
  // A sample is always a new message: its id and time are stamped before the reading, so a
  // missing `role` is the only missing member the reader can name.
  if (object.is_object()) {
    object["id"] = util::new_ulid(clock, random);
    object["at"] = util::now_timestamp(clock);
  }
  auto message = read_chat_message_value(object);
  if (!message) {
    return fail(fmt::format("체험 대화를 만들지 못했습니다: {}", message.error().text()));
  }
  return std::move(*message);
}

}  // namespace mireudam::storage
