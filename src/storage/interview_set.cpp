#include "storage/interview_set.h"

namespace mireudam::storage {
namespace {

// `sourceTypeByOption`: null reads like an absent key, an empty map.
json::ReadResult<void> read_source_type_by_option(json::Source& source,
                                                  InterviewNoteMapping& mapping) {
  std::optional<std::map<std::string, NoteSourceType>> read;
  auto done = json::Reader<decltype(read)>::read(source, read);
  if (!done) return done;
  mapping.source_type_by_option = read ? std::move(*read) : std::map<std::string, NoteSourceType>{};
  return {};
}

}  // namespace

const json::StructReader<InterviewNoteMapping>& describe(std::type_identity<InterviewNoteMapping>) {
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

}  // namespace mireudam::storage
