/*
 * Gives the small parts of a chat message their readers and their writers into ordered JSON. The
 * describe overloads are told apart by a type tag and each returns a static table of members,
 * while the writers insert keys in field order, with one shared loop for lists of parts. Key names
 * appear in both the table and the writer, and again in the streaming writers for chat messages,
 * so a change to one has to be made in all. The turn's action and the batch request are only
 * written here.
 */
#include "storage/records/chat_message_parts.h"

namespace mireudam::storage {

// The unnamed argument carries no data; its type alone selects the overload. The other tables in
// this file are chosen the same way.
const json::StructReader<ChatFileTag>& describe(std::type_identity<ChatFileTag>) {
  static const auto reader = json::StructReader<ChatFileTag>("ChatFileTag")
                                 .required("id", &ChatFileTag::id)
                                 .required("name", &ChatFileTag::name);
  return reader;
}

// All three members are required and short arrays are not enabled, so the positional form must be
// complete, as in ["Which?", ["a", "b"], false].
const json::StructReader<ChatQuestion>& describe(std::type_identity<ChatQuestion>) {
  static const auto reader = json::StructReader<ChatQuestion>("ChatQuestion")
                                 .required("text", &ChatQuestion::text)
                                 .required("options", &ChatQuestion::options)
                                 .required("multi", &ChatQuestion::multi);
  return reader;
}

// Both members are required even when one has nothing to say: picking an option without typing
// anything reads from {"picked": ["a"], "own": ""}.
const json::StructReader<ChatAnswer>& describe(std::type_identity<ChatAnswer>) {
  static const auto reader = json::StructReader<ChatAnswer>("ChatAnswer")
                                 .required("picked", &ChatAnswer::picked)
                                 .required("own", &ChatAnswer::own);
  return reader;
}

const json::StructReader<ChatWroteItem>& describe(std::type_identity<ChatWroteItem>) {
  static const auto reader = json::StructReader<ChatWroteItem>("ChatWroteItem")
                                 .required("studentId", &ChatWroteItem::student_id)
                                 .required("sectionKey", &ChatWroteItem::section_key);
  return reader;
}

// Values can be left off only at the end, so ["turn"] is enough, but reaching a later member means
// filling the earlier places, with null for an absent one: ["draft", null, null, "s1", "new"] sets
// only kind, section_key and mode.
const json::StructReader<ChatRetry>& describe(std::type_identity<ChatRetry>) {
  static const auto reader = json::StructReader<ChatRetry>("ChatRetry")
                                 .short_arrays()
                                 .required("kind", &ChatRetry::kind)
                                 .optional("text", &ChatRetry::text)
                                 .optional("display", &ChatRetry::display)
                                 .optional("sectionKey", &ChatRetry::section_key)
                                 .optional("mode", &ChatRetry::mode)
                                 .optional("instruction", &ChatRetry::instruction);
  return reader;
}

// The seven required members stand before the two optional ones, which is what allows an array to
// stop after seven values. Moving an optional member forward would change which value each
// position holds.
const json::StructReader<ChatJob>& describe(std::type_identity<ChatJob>) {
  static const auto reader = json::StructReader<ChatJob>("ChatJob")
                                 .short_arrays()
                                 .required("id", &ChatJob::id)
                                 .required("sectionKey", &ChatJob::section_key)
                                 .required("studentIds", &ChatJob::student_ids)
                                 .required("done", &ChatJob::done)
                                 .required("failed", &ChatJob::failed)
                                 .required("need", &ChatJob::need)
                                 .required("status", &ChatJob::status)
                                 .optional("current", &ChatJob::current)
                                 .optional("halt", &ChatJob::halt);
  return reader;
}

// Only the snippet may be missing, and being last it can simply be left off the array.
const json::StructReader<WebSource>& describe(std::type_identity<WebSource>) {
  static const auto reader = json::StructReader<WebSource>("WebSource")
                                 .short_arrays()
                                 .required("title", &WebSource::title)
                                 .required("url", &WebSource::url)
                                 .optional("snippet", &WebSource::snippet);
  return reader;
}

namespace {

// Keeps the order of the vector. Starting from array() matters for an empty one: the result is
// then [], where a default-constructed value would be null.
template <class T, class Write>
nlohmann::ordered_json list_json(const std::vector<T>& items, Write write) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(write(item));
  return out;
}

// Also starts from array(), so an empty vector gives [] and not null. The required text lists of
// questions, answers and jobs depend on this to be readable again.
nlohmann::ordered_json texts_json(const std::vector<std::string>& texts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// Returns an owned string with the name from the enum's table, so DraftMode::kShorter gives
// "shorter".
template <json::NamedEnum E>
std::string name_of(E value) {
  return std::string(json::enum_name(value));
}

}  // namespace

// An empty name is written as "" and not left out, since the reader requires the key.
nlohmann::ordered_json file_tags_json(const std::vector<ChatFileTag>& tags) {
  return list_json(tags, [](const ChatFileTag& tag) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = tag.id;
    out["name"] = tag.name;
    return out;
  });
}

// multi is written when false too, because the reader has no default for it.
nlohmann::ordered_json questions_json(const std::vector<ChatQuestion>& questions) {
  return list_json(questions, [](const ChatQuestion& question) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["text"] = question.text;
    out["options"] = texts_json(question.options);
    out["multi"] = question.multi;
    return out;
  });
}

// Answers carry no reference to their question. They are paired by position, so the order must be
// kept and an unanswered one cannot be dropped from the middle.
nlohmann::ordered_json answers_json(const std::vector<ChatAnswer>& answers) {
  return list_json(answers, [](const ChatAnswer& answer) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["picked"] = texts_json(answer.picked);
    out["own"] = answer.own;
    return out;
  });
}

nlohmann::ordered_json wrote_items_json(const std::vector<ChatWroteItem>& items) {
  return list_json(items, [](const ChatWroteItem& item) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["studentId"] = item.student_id;
    out["sectionKey"] = item.section_key;
    return out;
  });
}

// Only kind is written without a test. With kind kDraft, section_key "s1" and mode kNew the result
// is {"kind":"draft","sectionKey":"s1","mode":"new"}.
nlohmann::ordered_json chat_retry_json(const ChatRetry& retry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = name_of(retry.kind);
  if (retry.text) out["text"] = *retry.text;
  if (retry.display) out["display"] = *retry.display;
  if (retry.section_key) out["sectionKey"] = *retry.section_key;
  if (retry.mode) out["mode"] = name_of(*retry.mode);
  if (retry.instruction) out["instruction"] = *retry.instruction;
  return out;
}

// A job that has just been queued, with nothing done or failed, still shows those keys as []. Only
// current and halt can be missing from the object.
nlohmann::ordered_json chat_job_json(const ChatJob& job) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = job.id;
  out["sectionKey"] = job.section_key;
  out["studentIds"] = texts_json(job.student_ids);
  out["done"] = texts_json(job.done);
  out["failed"] = texts_json(job.failed);
  out["need"] = texts_json(job.need);
  out["status"] = name_of(job.status);
  if (job.current) out["current"] = *job.current;
  if (job.halt) out["halt"] = *job.halt;
  return out;
}

nlohmann::ordered_json web_sources_json(const std::vector<WebSource>& sources) {
  return list_json(sources, [](const WebSource& source) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["title"] = source.title;
    out["url"] = source.url;
    // An absent snippet leaves the key out, while an empty one is written as "".
    if (source.snippet) out["snippet"] = *source.snippet;
    return out;
  });
}

nlohmann::ordered_json chat_action_json(const ChatAction& action) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // get_if returns null unless the variant holds a write action, so this test picks the branch
  // without throwing.
  if (const auto* write = std::get_if<ChatWriteAction>(&action)) {
    out["type"] = "write";
    out["sections"] = texts_json(write->sections);
    return out;
  }
  // With two alternatives, whatever is not a write is an edit. If a third were added to ChatAction
  // without a branch above, this would still compile and throw std::bad_variant_access at run
  // time.
  const auto& edit = std::get<ChatEditAction>(action);
  out["type"] = "edit";
  // Without a section the key is left out, which tells the receiver to use the conversation's
  // latest draft.
  if (edit.section) out["section"] = *edit.section;
  out["instruction"] = edit.instruction;
  return out;
}

// Nothing is conditional here, so false and empty lists appear in the output and a receiver need
// not tell a missing key from an empty value.
nlohmann::ordered_json batch_draft_request_json(const BatchDraftRequest& batch) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["sectionKey"] = batch.section_key;
  out["studentIds"] = texts_json(batch.student_ids);
  out["need"] = texts_json(batch.need);
  out["overwrite"] = batch.overwrite;
  return out;
}

}  // namespace mireudam::storage
