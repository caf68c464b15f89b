// The interview question catalog `interview-<year>.json`: the questions a teacher is asked about
// one student, in the order they are asked, and how each answer becomes an observation note.
//
// File format: one JSON object {schemaVersion, schoolYear, questions}. A question's keys: id,
// section, title, help, kind, options, maxSelect, required, repeatFor, minChars, askWhen,
// placeholder, noteMapping, fieldLabels, condition, encourage; id, section, title, kind and
// required are required, the rest optional (absent or null: none). A note mapping's keys:
// sectionKeys (required, may be empty), domain, polarity, sourceType, sourceTypeByOption (option
// text -> source type; absent or null: empty), field. Enumerations are their text or an object
// whose one key is the text and whose value is null. Texts are never trimmed. Unknown keys are
// skipped; a key given twice, a wrong type, a negative or fractional integer, an enumeration
// text outside its list or text after the object makes the whole file unreadable. Whether the
// questions make sense together is checked only for override files, by their validation.
//
// Plain value types; the reader is pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/records/note_record.h"
#include "json/json_read.h"

namespace mireudam::storage {

// The form of an answer.
enum class InterviewKind { kCards, kText, kChange, kRole, kConcern, kAttach };
// The list that offers a question's choices: the first four name card-list lists.
enum class InterviewOptionSource { kTraits, kRoles, kConcernKinds, kCareerSources, kActivities };
// When a question is asked: while the teacher's interview setting askConcern is on; only for a
// student who belongs to a club.
enum class InterviewCondition { kAskConcern, kClubMember };
// The note field an attach answer fills.
enum class InterviewNoteField { kQuote, kArtifact };

struct InterviewNoteMapping {
  std::vector<std::string> section_keys;
  std::optional<std::string> domain;
  std::optional<NotePolarity> polarity;
  std::optional<NoteSourceType> source_type;
  // Takes the place of `source_type` when the chosen option equals the key.
  std::map<std::string, NoteSourceType> source_type_by_option;
  std::optional<InterviewNoteField> field;

  bool operator==(const InterviewNoteMapping&) const = default;
};

struct InterviewQuestion {
  std::string id;
  std::string section;  // a section key, or empty for a question of no one section
  std::string title;    // "{trait}" stands for the card a repeated question is asked for
  std::optional<std::string> help;
  InterviewKind kind = InterviewKind::kText;
  std::optional<InterviewOptionSource> options;
  std::optional<std::uint32_t> max_select;
  bool required = false;
  std::optional<std::string> repeat_for;  // id of an earlier cards question
  std::optional<std::uint32_t> min_chars;
  std::optional<bool> ask_when;  // carried through unchanged
  std::optional<std::string> placeholder;
  std::optional<InterviewNoteMapping> note_mapping;
  std::optional<std::vector<std::string>> field_labels;
  std::optional<InterviewCondition> condition;
  std::optional<std::string> encourage;

  bool operator==(const InterviewQuestion&) const = default;
};

struct InterviewSet {
  std::uint32_t schema_version = 0;
  std::uint32_t school_year = 0;
  std::vector<InterviewQuestion> questions;  // in the order they are asked

  bool operator==(const InterviewSet&) const = default;
};

const json::StructReader<InterviewNoteMapping>& describe(std::type_identity<InterviewNoteMapping>);
const json::StructReader<InterviewQuestion>& describe(std::type_identity<InterviewQuestion>);
const json::StructReader<InterviewSet>& describe(std::type_identity<InterviewSet>);

// Reads one interview question file, or gives the reading error with its position.
json::ReadResult<InterviewSet> parse_interview_set(std::string_view text);

// The set as the page receives it: schemaVersion, schoolYear, questions; a question's keys in the
// order id, section, title, help, kind, options, maxSelect, repeatFor, required, minChars,
// askWhen, encourage, condition, placeholder, fieldLabels, noteMapping; a mapping's in the order
// sectionKeys, domain, polarity, sourceType, sourceTypeByOption (only when not empty), field.
// Absent optional keys are left out.
nlohmann::ordered_json interview_set_json(const InterviewSet& set);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::InterviewKind> {
  static constexpr std::array<std::pair<storage::InterviewKind, std::string_view>, 6> kNames{
      {{storage::InterviewKind::kCards, "cards"},
       {storage::InterviewKind::kText, "text"},
       {storage::InterviewKind::kChange, "change"},
       {storage::InterviewKind::kRole, "role"},
       {storage::InterviewKind::kConcern, "concern"},
       {storage::InterviewKind::kAttach, "attach"}}};
};

template <>
struct EnumNames<storage::InterviewOptionSource> {
  static constexpr std::array<std::pair<storage::InterviewOptionSource, std::string_view>, 5>
      kNames{{{storage::InterviewOptionSource::kTraits, "traits"},
              {storage::InterviewOptionSource::kRoles, "roles"},
              {storage::InterviewOptionSource::kConcernKinds, "concernKinds"},
              {storage::InterviewOptionSource::kCareerSources, "careerSources"},
              {storage::InterviewOptionSource::kActivities, "activities"}}};
};

template <>
struct EnumNames<storage::InterviewCondition> {
  static constexpr std::array<std::pair<storage::InterviewCondition, std::string_view>, 2> kNames{
      {{storage::InterviewCondition::kAskConcern, "askConcern"},
       {storage::InterviewCondition::kClubMember, "clubMember"}}};
};

template <>
struct EnumNames<storage::InterviewNoteField> {
  static constexpr std::array<std::pair<storage::InterviewNoteField, std::string_view>, 2> kNames{
      {{storage::InterviewNoteField::kQuote, "quote"},
       {storage::InterviewNoteField::kArtifact, "artifact"}}};
};

}  // namespace mireudam::json
