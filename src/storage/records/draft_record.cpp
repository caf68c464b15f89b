/*
 * Maps drafts, their versions, sentences and asks between JSON and plain values. Each type has a
 * field table for reading, and the tables nest: the draft's table reaches versions, which reach
 * sentences and asks. Writing nests the same way by hand, with the draft writer calling the
 * version writer, which calls the list writers. Both directions keep an unset optional apart from
 * an empty or zero one, so a member added to a table needs a matching presence test in its writer.
 */
#include "storage/records/draft_record.h"

#include <nlohmann/json.hpp>

namespace mireudam::storage {

// Copies the three parts, so the key does not depend on the draft staying alive. An unset class id
// stays unset in the key.
DraftKey draft_key(const Draft& draft) {
  return DraftKey{draft.student_id, draft.section_key, draft.class_id};
}

const json::StructReader<DraftSentence>& describe(std::type_identity<DraftSentence>) {
  // A missing noteIds stays unset while [] gives a set, empty list; sentence_json keeps the two
  // apart by testing only for presence.
  static const auto reader = json::StructReader<DraftSentence>("DraftSentence")
                                 .required("text", &DraftSentence::text)
                                 .required("evidence", &DraftSentence::evidence)
                                 .optional("noteIds", &DraftSentence::note_ids);
  return reader;
}

const json::StructReader<DraftAsk>& describe(std::type_identity<DraftAsk>) {
  static const auto reader = json::StructReader<DraftAsk>("DraftAsk")
                                 .required("text", &DraftAsk::text)
                                 .required("options", &DraftAsk::options);
  return reader;
}

const json::StructReader<DraftVersion>& describe(std::type_identity<DraftVersion>) {
  // The member short is held in short_reason because short is a C++ keyword. Just the first four
  // members must be present; a version with id, at, text and source alone reads with the others
  // unset.
  static const auto reader = json::StructReader<DraftVersion>("DraftVersion")
                                 .required("id", &DraftVersion::id)
                                 .required("at", &DraftVersion::at)
                                 .required("text", &DraftVersion::text)
                                 .required("source", &DraftVersion::source)
                                 .optional("aiRequestId", &DraftVersion::ai_request_id)
                                 .optional("sentences", &DraftVersion::sentences)
                                 .optional("skeleton", &DraftVersion::skeleton)
                                 .optional("thread", &DraftVersion::thread)
                                 .optional("short", &DraftVersion::short_reason)
                                 .optional("ask", &DraftVersion::ask)
                                 .optional("mode", &DraftVersion::mode)
                                 .optional("target", &DraftVersion::target);
  return reader;
}

const json::StructReader<Draft>& describe(std::type_identity<Draft>) {
  // The current text and the versions are read independently and not compared, so current may
  // differ from the newest version. A draft without versions still has to carry the member as [].
  static const auto reader = json::StructReader<Draft>("Draft")
                                 .required("studentId", &Draft::student_id)
                                 .required("sectionKey", &Draft::section_key)
                                 .optional("classId", &Draft::class_id)
                                 .required("current", &Draft::current)
                                 .required("versions", &Draft::versions)
                                 .required("status", &Draft::status)
                                 .optional("ignoredLintIds", &Draft::ignored_lint_ids)
                                 .merged(&Draft::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

const json::StructReader<DraftKey>& describe(std::type_identity<DraftKey>) {
  // Unlike the draft's table, this one merges no metadata: a key is made of these three members
  // alone.
  static const auto reader = json::StructReader<DraftKey>("DraftKey")
                                 .required("studentId", &DraftKey::student_id)
                                 .required("sectionKey", &DraftKey::section_key)
                                 .optional("classId", &DraftKey::class_id);
  return reader;
}

json::ReadResult<Draft> read_draft_fields(std::string_view text) {
  return json::read_text<Draft>(text);
}

json::ReadResult<std::vector<DraftSentence>> read_draft_sentences(const nlohmann::json& value) {
  return json::read_value<std::vector<DraftSentence>>(value);
}

namespace {

// Compares whole names byte for byte with the enum's table, so "done" gives kDone while "Done"
// gives none. A new enum value can be found here only once it has a row in that table.
template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& [value, known] : json::EnumNames<E>::kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

nlohmann::ordered_json sentence_json(const DraftSentence& sentence) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["text"] = sentence.text;
  out["evidence"] = sentence.evidence;
  if (sentence.note_ids) out["noteIds"] = *sentence.note_ids;
  return out;
}

// The ordered object keeps insertion order, so the order of these assignments is the key order of
// the written version.
nlohmann::ordered_json version_json(const DraftVersion& version) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = version.id;
  out["at"] = version.at;
  out["text"] = version.text;
  out["source"] = std::string(json::enum_name(version.source));
  if (version.ai_request_id) out["aiRequestId"] = *version.ai_request_id;
  if (version.sentences) out["sentences"] = write_draft_sentences(*version.sentences);
  if (version.skeleton) out["skeleton"] = *version.skeleton;
  if (version.thread) out["thread"] = *version.thread;
  if (version.short_reason) out["short"] = *version.short_reason;
  if (version.ask) out["ask"] = write_draft_asks(*version.ask);
  if (version.mode) out["mode"] = *version.mode;
  // Tests whether a target is set, not its number: a set target of 0 is written and reads back as
  // 0, not as unset.
  if (version.target) out["target"] = *version.target;
  return out;
}

}  // namespace

std::optional<DraftStatus> draft_status_from_name(std::string_view name) {
  return enum_from_name<DraftStatus>(name);
}

std::optional<DraftVersionSource> draft_source_from_name(std::string_view name) {
  return enum_from_name<DraftVersionSource>(name);
}

// Starts from an explicit array so that an empty list is written as []; a default-constructed JSON
// value would be null.
nlohmann::ordered_json write_draft_sentences(const std::vector<DraftSentence>& sentences) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const DraftSentence& sentence : sentences) out.push_back(sentence_json(sentence));
  return out;
}

nlohmann::ordered_json write_draft_asks(const std::vector<DraftAsk>& asks) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const DraftAsk& ask : asks) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["text"] = ask.text;
    entry["options"] = ask.options;
    out.push_back(std::move(entry));
  }
  return out;
}

// The key lands after those already in the object, so the moment of the call decides its place. If
// status is already there, its value is replaced where it stands.
void write_draft_status(nlohmann::ordered_json& out, DraftStatus status) {
  out["status"] = std::string(json::enum_name(status));
}

nlohmann::ordered_json draft_json(const Draft& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  out["studentId"] = record.student_id;
  out["sectionKey"] = record.section_key;
  // An unset class and a set but empty one make different draft keys, so the empty text is written
  // too; leaving it out would change the key on the next read.
  if (record.class_id) out["classId"] = *record.class_id;
  out["current"] = record.current;
  nlohmann::ordered_json versions = nlohmann::ordered_json::array();
  for (const DraftVersion& version : record.versions) versions.push_back(version_json(version));
  out["versions"] = std::move(versions);
  // Called between versions and ignoredLintIds because that is where status belongs in the file's
  // key order.
  write_draft_status(out, record.status);
  if (record.ignored_lint_ids) out["ignoredLintIds"] = *record.ignored_lint_ids;
  return out;
}

// Sorting affects object keys only. The versions array keeps its order, so two drafts holding the
// same versions in a different order are unequal.
nlohmann::json draft_to_value(const Draft& record) { return nlohmann::json(draft_json(record)); }

}  // namespace mireudam::storage
