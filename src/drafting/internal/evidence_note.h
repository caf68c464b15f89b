// EvidenceNote: one numbered evidence entry made from a note the teacher chose as evidence for an
// AI request ("E1", "E2" ... in the order of the request's note ids). The AI request pipeline
// builds them; the draft checks read them. Plain value type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/note_record.h"

namespace mireudam::ai {

struct EvidenceNote {
  std::string id;  // "E" and the 1-based position
  std::string note_id;
  std::string activity;
  std::string date;         // normally YYYY-MM-DD
  std::string observation;  // the observed scene
  std::optional<std::string> quote;
  std::optional<std::string> artifact;
  std::optional<std::string> role;
  std::optional<storage::NoteChange> change;
  std::vector<std::string> trait_tags;
  // "teacher_observation", "peer_eval", "self_eval", "class_artifact", "reflection",
  // "book_report", "counseling" or "interview"; absent for a plain teacher's note.
  std::optional<std::string> source_type;
  // The short label of the section the note is shown under ("행특", "동아리"); the prompts
  // print it beside the date.
  std::string section;

  bool operator==(const EvidenceNote&) const = default;
};

// Whether the entry's texts were written by the student (a self-evaluation, class artifact,
// reflection or book report) rather than by the teacher.
inline bool is_student_written(const EvidenceNote& note) {
  if (!note.source_type) return false;
  const std::string_view type = *note.source_type;
  return type == "self_eval" || type == "class_artifact" || type == "reflection" ||
         type == "book_report";
}

}  // namespace mireudam::ai
