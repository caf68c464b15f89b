/*
 * Reads and writes student notes through tables that bind keys to members and through hand-written
 * writers. A note's metadata and its further members are separate structs in memory but lie flat
 * beside the note's own keys in JSON: the table merges them in, and `note_json` calls one writer
 * for each. Tables and writers have to name the same keys, since nothing else ties the two
 * directions together.
 */
#include "storage/records/note_record.h"

#include <nlohmann/json.hpp>

namespace mireudam::storage {

// Both texts are required, so a change is read either with its two sides or not at all.
const json::StructReader<NoteChange>& describe(std::type_identity<NoteChange>) {
  static const auto reader = json::StructReader<NoteChange>("NoteChange", 2)
                                 .required("before", &NoteChange::before)
                                 .required("after", &NoteChange::after);
  return reader;
}

const json::StructReader<InterviewRef>& describe(std::type_identity<InterviewRef>) {
  static const auto reader = json::StructReader<InterviewRef>("InterviewRef", 3)
                                 .required("questionId", &InterviewRef::question_id)
                                 .required("sessionId", &InterviewRef::session_id)
                                 .optional("answerIndex", &InterviewRef::answer_index);
  return reader;
}

// A table of its own, so that these members can be read apart from a whole note; the note's table
// merges it. Its entries stand in the same order as the statements of `write_note_fields`.
const json::StructReader<NoteFields>& describe(std::type_identity<NoteFields>) {
  static const auto reader = json::StructReader<NoteFields>("NoteFields")
                                 .optional("sectionKeys", &NoteFields::section_keys)
                                 .optional("traitTags", &NoteFields::trait_tags)
                                 .optional("competencyTags", &NoteFields::competency_tags)
                                 .optional("polarity", &NoteFields::polarity)
                                 .optional("sensitive", &NoteFields::sensitive)
                                 .optional("aiExcluded", &NoteFields::ai_excluded)
                                 .optional("verified", &NoteFields::verified)
                                 .optional("quote", &NoteFields::quote)
                                 .optional("artifact", &NoteFields::artifact)
                                 .optional("role", &NoteFields::role)
                                 .optional("change", &NoteFields::change)
                                 .optional("sourceType", &NoteFields::source_type)
                                 .optional("interview", &NoteFields::interview);
  return reader;
}

// Building this table calls `describe` for the metadata and the further members, so those two
// tables are built before this one is finished, whichever is asked for first.
const json::StructReader<Note>& describe(std::type_identity<Note>) {
  static const auto reader =
      json::StructReader<Note>("Note")
          .required("studentId", &Note::student_id)
          .optional("classId", &Note::class_id)
          .required("date", &Note::date)
          .required("domain", &Note::domain)
          .required("activity", &Note::activity)
          .required("evidence", &Note::evidence)
          .required("tags", &Note::tags)
          .merged(&Note::meta, describe(std::type_identity<RecordMeta>{}))
          .merged(&Note::fields, describe(std::type_identity<NoteFields>{}));
  return reader;
}

json::ReadResult<Note> read_note_record(std::string_view text) {
  return json::read_text<Note>(text);
}

namespace {

// Writes an enum by its listed name and adds no key when it is unset. A set value is written even
// if it says "none": `NoteSensitivity::kNone` gives `"sensitive":"none"`, which differs from
// having no `sensitive` key.
template <class E>
void put_name(nlohmann::ordered_json& out, const char* key, const std::optional<E>& value) {
  if (value) out[key] = std::string(json::enum_name(*value));
}

}  // namespace

// Adds to what `out` already holds, so the caller's keys come first and the order of the
// statements fixes the rest. The tests ask whether a member is set, not what it holds: a set but
// empty list is written as `[]`, and a set `ai_excluded` of false as `false`.
void write_note_fields(nlohmann::ordered_json& out, const NoteFields& fields) {
  if (fields.section_keys) out["sectionKeys"] = *fields.section_keys;
  if (fields.trait_tags) out["traitTags"] = *fields.trait_tags;
  if (fields.competency_tags) out["competencyTags"] = *fields.competency_tags;
  put_name(out, "polarity", fields.polarity);
  put_name(out, "sensitive", fields.sensitive);
  if (fields.ai_excluded) out["aiExcluded"] = *fields.ai_excluded;
  put_name(out, "verified", fields.verified);
  if (fields.quote) out["quote"] = *fields.quote;
  if (fields.artifact) out["artifact"] = *fields.artifact;
  if (fields.role) out["role"] = *fields.role;
  // Both sides are written even when one is empty, because the reader requires the two keys.
  if (fields.change) {
    nlohmann::ordered_json change = nlohmann::ordered_json::object();
    change["before"] = fields.change->before;
    change["after"] = fields.change->after;
    out["change"] = std::move(change);
  }
  put_name(out, "sourceType", fields.source_type);
  if (fields.interview) {
    nlohmann::ordered_json interview = nlohmann::ordered_json::object();
    interview["questionId"] = fields.interview->question_id;
    interview["sessionId"] = fields.interview->session_id;
    // Index 0 is a set value and is written; only an unset index leaves the key out.
    if (fields.interview->answer_index) interview["answerIndex"] = *fields.interview->answer_index;
    out["interview"] = std::move(interview);
  }
}

// Metadata goes in first and the further members last, which gives the file's key order. `classId`
// is left out when unset rather than written as null, while `tags` is written even when empty
// because its key is required on reading.
nlohmann::ordered_json note_json(const Note& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  out["studentId"] = record.student_id;
  if (record.class_id) out["classId"] = *record.class_id;
  out["date"] = record.date;
  out["domain"] = record.domain;
  out["activity"] = record.activity;
  out["evidence"] = record.evidence;
  out["tags"] = record.tags;
  write_note_fields(out, record.fields);
  return out;
}

// Sorting the keys takes their order out of the comparison, so two notes with the same members
// give equal values.
nlohmann::json note_to_value(const Note& record) { return nlohmann::json(note_json(record)); }

}  // namespace mireudam::storage
