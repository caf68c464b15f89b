// What a chat about one student may use: the chat target of the conversation, the class its
// context is about, the roster of that class, and which of the student's observation notes may go
// to an AI (with a short label for each that may not). A student chat may name a subject class
// (the chat class, passed as a pointer that may be null: no class is the homeroom view of the
// student). Everything reads through the store's read-only interface, each read under its own
// lock, and never writes or fails. Thread rule: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/chat_target.h"
#include "storage/record_store_read.h"

namespace mireudam::chat::context {

// The student's notes as a chat may use them. `evidence_texts` serves the duplicate test of a
// reply only and never goes into a prompt.
struct ContextNotes {
  std::vector<storage::Note> memo_notes;      // usable "메모" notes: date, then createdAt
  std::vector<storage::Note> notes;           // other usable notes: createdAt, then id
  std::vector<std::string> evidence_texts;    // every non-"메모" note's evidence, trimmed
  std::vector<std::string> excluded_labels;   // one per withheld note: date, then createdAt
};

// The student target {studentId, classId = the chat class's id, chatId}.
storage::ChatTarget student_chat_target(const storage::Class* chat_class,
                                        std::string_view student_id,
                                        const std::optional<std::string>& chat_id);

// A copy of the chat class when one is given; else, of the student's live classes (id order)
// without the subject classes, the first homeroom, else the first club, else none.
std::optional<storage::Class> context_class_of_student(const storage::RecordStoreRead& records,
                                                       std::string_view student_id,
                                                       const storage::Class* chat_class);

// With a class: its live members in `memberIds` order (an id given twice comes twice). Without
// one: the student's classmates as the store orders them, the student included.
std::vector<storage::Student> students_of_class(const storage::RecordStoreRead& records,
                                                std::string_view student_id,
                                                const storage::Class* the_class);

// Whether the note belongs to the chat's view. With a class: the note's class is that class, or
// one of its section keys is "subject:" + the class id. Without: the note has no key, or a key
// that does not begin with "subject:" (a note of subject classes only stays out of the homeroom).
bool note_matches_target(const storage::Class* chat_class, const storage::Note& note);

// The student's live notes of the chat's view, walked by date then createdAt. A note with a flag
// label, or else with a sensitive expression of the year's lint rules ("민감 표현"), adds its
// label and enters no list; a note not tagged "메모" adds its evidence first in any case.
ContextNotes notes_for_context(const storage::RecordStoreRead& records,
                               std::string_view student_id, const storage::Class* chat_class);

}  // namespace mireudam::chat::context
