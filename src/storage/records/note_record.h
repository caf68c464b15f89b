// Note: one dated observation of one student, stored as `data/notes/<id>.json`. File form: the
// record metadata, then `studentId`, `classId` (when set), `date`, `domain`, `activity`,
// `evidence`, `tags` (always, [] when empty), then each further member only when present, in
// this order: `sectionKeys`, `traitTags`, `competencyTags`, `polarity`, `sensitive`,
// `aiExcluded`, `verified`, `quote`, `artifact`, `role`, `change`, `sourceType`, `interview`.
// A present value is written as it is (an empty list, "none", false). On reading, null and absent
// both mean "not set"; keys a note does not own are dropped. Plain value type; pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/record_meta.h"
#include "json/json_read.h"

namespace mireudam::storage {

enum class NotePolarity { kPositive, kNeutral, kConcern };
enum class NoteSensitivity { kNone, kHealth, kFamily, kDiscipline, kCounselingPrivate };
enum class NoteVerification { kObserved, kReported };
enum class NoteSourceType {
  kTeacherObservation,
  kPeerEval,
  kSelfEval,
  kClassArtifact,
  kReflection,
  kBookReport,
  kCounseling,
};

struct NoteChange {
  std::string before;
  std::string after;

  bool operator==(const NoteChange&) const = default;
};

struct InterviewRef {
  std::string question_id;
  std::string session_id;
  std::optional<std::uint32_t> answer_index;

  bool operator==(const InterviewRef&) const = default;
};

// The further members of a note, read after its metadata (also by the reader of the note-save
// argument).
struct NoteFields {
  std::optional<std::vector<std::string>> section_keys;
  std::optional<std::vector<std::string>> trait_tags;
  std::optional<std::vector<std::string>> competency_tags;
  std::optional<NotePolarity> polarity;
  std::optional<NoteSensitivity> sensitive;
  std::optional<bool> ai_excluded;
  std::optional<NoteVerification> verified;
  std::optional<std::string> quote;
  std::optional<std::string> artifact;
  std::optional<std::string> role;
  std::optional<NoteChange> change;
  std::optional<NoteSourceType> source_type;
  std::optional<InterviewRef> interview;

  bool operator==(const NoteFields&) const = default;
};

struct Note {
  RecordMeta meta;
  std::string student_id;
  std::optional<std::string> class_id;
  std::string date;  // "YYYY-MM-DD"; not checked on reading
  std::string domain;
  std::string activity;
  std::string evidence;
  std::vector<std::string> tags;
  NoteFields fields;

  bool operator==(const Note&) const = default;
};

const json::StructReader<NoteChange>& describe(std::type_identity<NoteChange>);
const json::StructReader<InterviewRef>& describe(std::type_identity<InterviewRef>);
const json::StructReader<NoteFields>& describe(std::type_identity<NoteFields>);
const json::StructReader<Note>& describe(std::type_identity<Note>);

// Reads one note file (its byte-order mark already dropped).
json::ReadResult<Note> read_note_record(std::string_view text);

// Adds the further members that are present to an ordered object being written.
void write_note_fields(nlohmann::ordered_json& out, const NoteFields& fields);
// The note as an ordered object in its key order (file and command forms).
nlohmann::ordered_json note_json(const Note& record);
// The value form: the same members and omissions in a key-sorted value (archive import equality).
nlohmann::json note_to_value(const Note& record);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::NotePolarity> {
  static constexpr std::array<std::pair<storage::NotePolarity, std::string_view>, 3> kNames{
      {{storage::NotePolarity::kPositive, "positive"},
       {storage::NotePolarity::kNeutral, "neutral"},
       {storage::NotePolarity::kConcern, "concern"}}};
};

template <>
struct EnumNames<storage::NoteSensitivity> {
  static constexpr std::array<std::pair<storage::NoteSensitivity, std::string_view>, 5> kNames{
      {{storage::NoteSensitivity::kNone, "none"},
       {storage::NoteSensitivity::kHealth, "health"},
       {storage::NoteSensitivity::kFamily, "family"},
       {storage::NoteSensitivity::kDiscipline, "discipline"},
       {storage::NoteSensitivity::kCounselingPrivate, "counseling_private"}}};
};

template <>
struct EnumNames<storage::NoteVerification> {
  static constexpr std::array<std::pair<storage::NoteVerification, std::string_view>, 2> kNames{
      {{storage::NoteVerification::kObserved, "observed"},
       {storage::NoteVerification::kReported, "reported"}}};
};

template <>
struct EnumNames<storage::NoteSourceType> {
  static constexpr std::array<std::pair<storage::NoteSourceType, std::string_view>, 7> kNames{
      {{storage::NoteSourceType::kTeacherObservation, "teacher_observation"},
       {storage::NoteSourceType::kPeerEval, "peer_eval"},
       {storage::NoteSourceType::kSelfEval, "self_eval"},
       {storage::NoteSourceType::kClassArtifact, "class_artifact"},
       {storage::NoteSourceType::kReflection, "reflection"},
       {storage::NoteSourceType::kBookReport, "book_report"},
       {storage::NoteSourceType::kCounseling, "counseling"}}};
};

}  // namespace mireudam::json
