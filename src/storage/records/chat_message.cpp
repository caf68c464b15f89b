/*
 * Converts one chat message between its struct and JSON in both directions. Text and parsed values
 * are both read through the one member table built in describe. Writing has two parallel paths:
 * chat_message_json builds an ordered object, while append_chat_message streams the members
 * straight into a CompactWriter. A key added, renamed or moved has to change in the table and in
 * both writers, or the two outputs differ or the value is lost on the next read. Calls share no
 * state but the static reader.
 */
#include "storage/records/chat_message.h"

#include <fmt/format.h>

#include "json/compact_writer.h"
#include "json/json_write.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

// Tests presence, not the value, so an optional holding "", false or 0 still gets its key.
// ordered_json keeps insertion order, which makes the order of the put calls the order of the
// keys.
template <class T>
void put(ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

// Overload for members that need a writer of their own. The writer runs only when the member is
// present, so the part writers take plain references and never have to deal with absence.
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

// The order of registration is also the order of the positional form. The three required members
// come first and twenty optional ones follow, and short_arrays lets an array stop early, which
// gives the 3 to 23 values. Inserting a member in the middle would shift the meaning of arrays
// already written, so a new one belongs at the end.
const json::StructReader<ChatMessage>& describe(std::type_identity<ChatMessage>) {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. C++ makes the initialisation of a local static thread-safe.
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
  // The name comes from the EnumNames table, so ChatRole::kAi is written as "ai". Changing a name
  // there changes the stored form.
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

namespace {

// The compact writers below give the same keys, in the same order and with the same omissions,
// as the object writers; the message's own comment lists them.
using json::CompactWriter;

// The key is taken as an array reference, so its length is known at compile time. A string literal
// fits; a const char* does not compile.
template <std::size_t N>
void put_text(CompactWriter& json, const char (&key)[N], const std::optional<std::string>& text) {
  if (!text) return;
  json.key(key);
  json.string(*text);
}

// There are three outcomes: an absent value writes nothing, while true and false are both written.
// The test looks at the optional, and only the dereference below reaches the bool.
template <std::size_t N>
void put_bool(CompactWriter& json, const char (&key)[N], const std::optional<bool>& value) {
  if (!value) return;
  json.key(key);
  json.boolean(*value);
}

template <std::size_t N>
void put_texts(CompactWriter& json, const char (&key)[N],
               const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return;
  json.key(key);
  json.strings(*texts);
}

// An optional list of parts, each written as one object by `write`.
template <std::size_t N, class T, class Write>
void put_list(CompactWriter& json, const char (&key)[N], const std::optional<std::vector<T>>& items,
              Write write) {
  // Only an absent list is skipped. A present but empty one passes through the loop zero times and
  // still leaves its key with an empty array.
  if (!items) return;
  json.key(key);
  json.begin_array();
  for (const T& item : *items) {
    json.item();
    json.begin_object();
    // The callback writes members only, because the braces are written around it here. One that
    // opened its own object would break the structure.
    write(item);
    json.end_object();
  }
  json.end_array();
}

// Writes its own braces, unlike the callbacks of put_list, so the caller emits just the key
// beforehand. The members must stay in step with chat_retry_json.
void append_retry(CompactWriter& json, const ChatRetry& retry) {
  json.begin_object();
  json.key("kind");
  json.string(json::enum_name(retry.kind));
  put_text(json, "text", retry.text);
  put_text(json, "display", retry.display);
  put_text(json, "sectionKey", retry.section_key);
  // An optional enum does not fit put_text, so presence is tested here and the value is turned
  // into its name.
  if (retry.mode) {
    json.key("mode");
    json.string(json::enum_name(*retry.mode));
  }
  put_text(json, "instruction", retry.instruction);
  json.end_object();
}

// The four lists are written without a test, because the reader requires their keys: a job with no
// failures still carries "failed" with an empty array. Must stay in step with chat_job_json.
void append_job(CompactWriter& json, const ChatJob& job) {
  json.begin_object();
  json.key("id");
  json.string(job.id);
  json.key("sectionKey");
  json.string(job.section_key);
  json.key("studentIds");
  json.strings(job.student_ids);
  json.key("done");
  json.strings(job.done);
  json.key("failed");
  json.strings(job.failed);
  json.key("need");
  json.strings(job.need);
  json.key("status");
  json.string(json::enum_name(job.status));
  put_text(json, "current", job.current);
  put_text(json, "halt", job.halt);
  json.end_object();
}

}  // namespace

// Writes exactly one object and no key or separator before it, so inside a larger text the caller
// first calls key() or item(). For example, id "a", at "b", role kAi and a present but empty text
// give {"id":"a","at":"b","role":"ai","text":""}.
void append_chat_message(json::CompactWriter& json, const ChatMessage& message) {
  json.begin_object();
  json.key("id");
  json.string(message.id);
  json.key("at");
  json.string(message.at);
  json.key("role");
  json.string(json::enum_name(message.role));
  put_text(json, "text", message.text);
  // The callbacks capture the writer by reference and run before put_list returns, so their
  // members land in the object it has just opened.
  put_list(json, "files", message.files, [&](const ChatFileTag& tag) {
    json.key("id");
    json.string(tag.id);
    json.key("name");
    json.string(tag.name);
  });
  put_text(json, "say", message.say);
  put_list(json, "questions", message.questions, [&](const ChatQuestion& question) {
    json.key("text");
    json.string(question.text);
    json.key("options");
    json.strings(question.options);
    json.key("multi");
    json.boolean(question.multi);
  });
  put_bool(json, "answered", message.answered);
  put_list(json, "answers", message.answers, [&](const ChatAnswer& answer) {
    json.key("picked");
    json.strings(answer.picked);
    json.key("own");
    json.string(answer.own);
  });
  put_texts(json, "ready", message.ready);
  put_texts(json, "steps", message.steps);
  put_bool(json, "local", message.local);
  put_text(json, "sent", message.sent);
  put_text(json, "sectionKey", message.section_key);
  put_text(json, "versionId", message.version_id);
  if (message.retry) {
    json.key("retry");
    append_retry(json, *message.retry);
  }
  if (message.job) {
    json.key("job");
    append_job(json, *message.job);
  }
  put_list(json, "items", message.items, [&](const ChatWroteItem& item) {
    json.key("studentId");
    json.string(item.student_id);
    json.key("sectionKey");
    json.string(item.section_key);
  });
  // Presence is tested, not the number, so a duration of 0 is still written.
  if (message.took) {
    json.key("took");
    json.number(*message.took);
  }
  put_text(json, "via", message.via);
  put_list(json, "sources", message.sources, [&](const WebSource& source) {
    json.key("title");
    json.string(source.title);
    json.key("url");
    json.string(source.url);
    put_text(json, "snippet", source.snippet);
  });
  put_bool(json, "masked", message.masked);
  if (message.link) {
    // Rare (a message that opens another conversation): the target's own writer.
    json.key("link");
    // The target is first turned into a finished compact text, which is then handed to the writer
    // as the value of the key above.
    json.compact(json::to_compact_text(chat_target_json(*message.link)));
  }
  json.end_object();
}

// Makes a fresh writer, so the message is a complete value by itself. Inside a larger text, call
// append_chat_message with the outer writer instead.
void serialize_chat_message(std::string& out, const ChatMessage& message) {
  CompactWriter json(out);
  append_chat_message(json, message);
}

// Goes through the ordered object and then converts it. The plain json type sorts its keys, so the
// fixed member order is lost and this form does not suit output that depends on it.
nlohmann::json chat_message_to_value(const ChatMessage& message) {
  return nlohmann::json(chat_message_json(message));
}

// The object is taken by value, so the stamping below changes a private copy and not the caller's
// value.
Result<ChatMessage> chat_message_from_value(nlohmann::json object, const util::Clock& clock,
                                            util::RandomSource& random) {
  // A sample is always a new message: its id and time are stamped before the reading, so a
  // missing `role` is the only missing member the reader can name.
  if (object.is_object()) {
    // The guard above is needed because operator[] with a text key throws on an array, a string or
    // a number, and would turn null into an object. Assignment replaces an existing member or adds
    // a new one.
    object["id"] = util::new_ulid(clock, random);
    object["at"] = util::now_timestamp(clock);
  }
  auto message = read_chat_message_value(object);
  if (!message) {
    return fail(fmt::format("체험 대화를 만들지 못했습니다: {}", message.error().text()));
  }
  // The explicit move is needed: *message is not a plain local variable, so returning it without
  // the move would copy all the strings and lists.
  return std::move(*message);
}

}  // namespace mireudam::storage
