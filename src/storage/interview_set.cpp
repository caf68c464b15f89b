/*
 * Turns the JSON text of an interview catalog into an InterviewSet, and turns such a set back into
 * ordered JSON. Reading is driven by tables: three describe overloads tie JSON keys to struct
 * members, and parse_interview_set hands the text to the generic JSON reader. Writing is done by
 * hand, from the set down through its questions to their note mappings. A new field therefore
 * needs an entry in its table and a line in its writer. The tables and writers list some keys in a
 * different order, and the writers' order is the one that shows in the output.
 */
#include "storage/interview_set.h"

#include <nlohmann/json.hpp>

namespace mireudam::storage {
namespace {

// `sourceTypeByOption`: null reads like an absent key, an empty map.
json::ReadResult<void> read_source_type_by_option(json::Source& source,
                                                  InterviewNoteMapping& mapping) {
  // The optional lets a null be told apart from a wrong type: null reads as no value, while a
  // value of another type is still an error.
  std::optional<std::map<std::string, NoteSourceType>> read;
  auto done = json::Reader<decltype(read)>::read(source, read);
  // On an error the mapping keeps the value it had.
  if (!done) return done;
  mapping.source_type_by_option = read ? std::move(*read) : std::map<std::string, NoteSourceType>{};
  return {};
}

// Leaves the key out when there is no value, so the output never holds a null for it. Presence
// decides, not the value: an askWhen of false or a maxSelect of 0 is still written.
template <class Value>
void put_optional(nlohmann::ordered_json& out, const char* key, const std::optional<Value>& value) {
  if (value) out[key] = *value;
}

// Chosen over the general template for enums that have a name table. Without it nlohmann would
// write the underlying integer, so kRoles would come out as 1 instead of "roles".
template <json::NamedEnum E>
void put_optional(nlohmann::ordered_json& out, const char* key, const std::optional<E>& value) {
  if (value) out[key] = std::string(json::enum_name(*value));
}

nlohmann::ordered_json note_mapping_json(const InterviewNoteMapping& mapping) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Written even when empty, because the reader requires this key.
  out["sectionKeys"] = mapping.section_keys;
  put_optional(out, "domain", mapping.domain);
  put_optional(out, "polarity", mapping.polarity);
  put_optional(out, "sourceType", mapping.source_type);
  if (!mapping.source_type_by_option.empty()) {
    nlohmann::ordered_json by_option = nlohmann::ordered_json::object();
    // A std::map iterates in key order, so the options come out sorted, not in the order of the
    // source file.
    for (const auto& [option, source_type] : mapping.source_type_by_option) {
      by_option[option] = std::string(json::enum_name(source_type));
    }
    out["sourceTypeByOption"] = std::move(by_option);
  }
  put_optional(out, "field", mapping.field);
  return out;
}

// ordered_json keeps insertion order, so the order of these statements is the order of the keys in
// the output. Moving a line changes what the page receives.
nlohmann::ordered_json question_json(const InterviewQuestion& question) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = question.id;
  out["section"] = question.section;
  out["title"] = question.title;
  put_optional(out, "help", question.help);
  out["kind"] = std::string(json::enum_name(question.kind));
  put_optional(out, "options", question.options);
  put_optional(out, "maxSelect", question.max_select);
  put_optional(out, "repeatFor", question.repeat_for);
  out["required"] = question.required;
  put_optional(out, "minChars", question.min_chars);
  put_optional(out, "askWhen", question.ask_when);
  put_optional(out, "encourage", question.encourage);
  put_optional(out, "condition", question.condition);
  put_optional(out, "placeholder", question.placeholder);
  put_optional(out, "fieldLabels", question.field_labels);
  if (question.note_mapping) out["noteMapping"] = note_mapping_json(*question.note_mapping);
  return out;
}

}  // namespace

const json::StructReader<InterviewNoteMapping>& describe(std::type_identity<InterviewNoteMapping>) {
  // Built once, on the first call, and shared by reference from then on. The 6 matches the number
  // of keys registered here. sourceTypeByOption needs its own read function because its member is
  // a plain map that has to become empty on null.
  static const auto reader =
      json::StructReader<InterviewNoteMapping>("InterviewNoteMapping", 6)
          .required("sectionKeys", &InterviewNoteMapping::section_keys)
          .optional("domain", &InterviewNoteMapping::domain)
          .optional("polarity", &InterviewNoteMapping::polarity)
          .optional("sourceType", &InterviewNoteMapping::source_type)
          .custom("sourceTypeByOption", json::Presence::kOptional, read_source_type_by_option)
          .optional("field", &InterviewNoteMapping::field);
  return reader;
}

const json::StructReader<InterviewQuestion>& describe(std::type_identity<InterviewQuestion>) {
  // The 16 matches the number of keys registered here. The method required() says that a key must
  // be present, while the text "required" is itself a key, the one that fills
  // InterviewQuestion::required.
  static const auto reader = json::StructReader<InterviewQuestion>("InterviewQuestion", 16)
                                 .required("id", &InterviewQuestion::id)
                                 .required("section", &InterviewQuestion::section)
                                 .required("title", &InterviewQuestion::title)
                                 .optional("help", &InterviewQuestion::help)
                                 .required("kind", &InterviewQuestion::kind)
                                 .optional("options", &InterviewQuestion::options)
                                 .optional("maxSelect", &InterviewQuestion::max_select)
                                 .required("required", &InterviewQuestion::required)
                                 .optional("repeatFor", &InterviewQuestion::repeat_for)
                                 .optional("minChars", &InterviewQuestion::min_chars)
                                 .optional("askWhen", &InterviewQuestion::ask_when)
                                 .optional("placeholder", &InterviewQuestion::placeholder)
                                 .optional("noteMapping", &InterviewQuestion::note_mapping)
                                 .optional("fieldLabels", &InterviewQuestion::field_labels)
                                 .optional("condition", &InterviewQuestion::condition)
                                 .optional("encourage", &InterviewQuestion::encourage);
  return reader;
}

const json::StructReader<InterviewSet>& describe(std::type_identity<InterviewSet>) {
  static const auto reader = json::StructReader<InterviewSet>("InterviewSet", 3)
                                 .required("schemaVersion", &InterviewSet::schema_version)
                                 .required("schoolYear", &InterviewSet::school_year)
                                 .required("questions", &InterviewSet::questions);
  return reader;
}

json::ReadResult<InterviewSet> parse_interview_set(std::string_view text) {
  return json::read_text<InterviewSet>(text);
}

nlohmann::ordered_json interview_set_json(const InterviewSet& set) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = set.schema_version;
  out["schoolYear"] = set.school_year;
  // Started as an array so that a set without questions gives [] and not null.
  nlohmann::ordered_json questions = nlohmann::ordered_json::array();
  for (const InterviewQuestion& question : set.questions) {
    questions.push_back(question_json(question));
  }
  out["questions"] = std::move(questions);
  return out;
}

}  // namespace mireudam::storage
