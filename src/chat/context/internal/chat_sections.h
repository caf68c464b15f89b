// The class and the sections of a chat, and the small lookups its prompts share: which class a
// student chat is about (checked against the store), which section keys it may write, the fields
// of a note saved from it, a class's subject label and its event hints, a note's display text and
// today's date. A chat class is passed as a pointer that may be null (the homeroom view of the
// student). Only class_student_context fails. Thread rule: any thread; store reads take the
// store's read lock per lookup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "storage/record_store_read.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::chat::context {

// The section fields of a note saved from a chat.
struct NoteSectionFields {
  std::vector<std::string> section_keys;  // always one key
  std::optional<std::string> class_id;
  std::string label;  // "동아리", "진로", "자율", "행동", or the class's subject label

  bool operator==(const NoteSectionFields&) const = default;
};

// With a chat class: ["subject:<id>"], its id and its subject label (the section word is not
// used). Without: the word as its key, unchecked, labelled by the word ("club" 동아리, "career"
// 진로, "autonomy" 자율, anything else 행동).
NoteSectionFields note_section_fields(const storage::Class* chat_class,
                                      std::string_view section_word);

// A subject chat writes "subject_detail" only; a homeroom chat "behavior", "autonomy", "career"
// and "club".
bool section_allowed_for_chat(const storage::Class* chat_class, std::string_view section_key);

// The chat class of a student chat: none without a class id; else the live class when it is a
// subject class listing the student. Fails with UNKNOWN (not retryable, no detail, no action):
// "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다." for a missing or deleted class, the
// subject-class sentence for a class of another kind (even with the student on its list), and
// "이 학생은 그 교과 반 명단에 없습니다." for a subject class without the student.
Result<std::optional<storage::Class>, ai::AiError> class_student_context(
    const storage::RecordStoreRead& records, std::string_view student_id,
    const std::optional<std::string>& class_id);

// The class's subject trimmed when it is not blank, else its name trimmed; none without a class.
std::optional<std::string> class_subject_label(const storage::Class* chat_class);

// The note's evidence trimmed when not empty, else its activity trimmed.
std::string note_display_text(const storage::Note& note);

// The local calendar date of the clock's now, "YYYY-MM-DD".
std::string today_text(const util::Clock& clock);

// The class's activity names when it has any; else (and without a class) the ten usual events
// of a school year.
std::vector<std::string> class_event_hints(const storage::Class* the_class);

}  // namespace mireudam::chat::context
