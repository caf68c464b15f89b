/*
 * Picks the class, roster and notes that a student chat draws on. A null chat class means the
 * homeroom view throughout, though context_class_of_student may still find a class for it.
 * notes_for_context does the main work: it narrows the student's notes with note_matches_target,
 * then splits them into usable memos, other usable notes and exclusion labels. It works on its own
 * list of notes, so sorting and moving them leaves the store alone.
 */
#include "chat/context/internal/context_builders.h"

#include <algorithm>
#include <tuple>

#include "drafting/note_evidence.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

constexpr std::string_view kMemoTag = "메모";
// Must stay equal to the prefix note_section_fields writes; otherwise notes known only by their
// key would drop out of the subject view and appear in the homeroom one.
constexpr std::string_view kSubjectKeyPrefix = "subject:";

bool is_memo(const storage::Note& note) {
  return std::find(note.tags.begin(), note.tags.end(), kMemoTag) != note.tags.end();
}

}  // namespace

storage::ChatTarget student_chat_target(const storage::Class* chat_class,
                                        std::string_view student_id,
                                        const std::optional<std::string>& chat_id) {
  std::optional<std::string> class_id;
  if (chat_class != nullptr) class_id = chat_class->meta.id;
  return storage::ChatTarget::student(std::string(student_id), std::move(class_id), chat_id);
}

std::optional<storage::Class> context_class_of_student(const storage::RecordStoreRead& records,
                                                       std::string_view student_id,
                                                       const storage::Class* chat_class) {
  if (chat_class != nullptr) return *chat_class;
  std::optional<storage::Class> first_other;
  // A homeroom ends the search at once, while another non-subject class is only remembered.
  // Subject, club, homeroom yields the homeroom; subject, club yields the club.
  for (storage::Class& the_class : records.classes_of_student(student_id)) {
    if (the_class.kind == storage::ClassKind::kHomeroom) return std::move(the_class);
    if (the_class.kind != storage::ClassKind::kSubject && !first_other) {
      first_other = std::move(the_class);
    }
  }
  return first_other;
}

std::vector<storage::Student> students_of_class(const storage::RecordStoreRead& records,
                                                std::string_view student_id,
                                                const storage::Class* the_class) {
  if (the_class == nullptr) return records.classmates_of_student(student_id);
  std::vector<storage::Student> members;
  for (const std::string& id : the_class->member_ids) {
    // Ids without a student record are skipped, so the result can be shorter than member_ids and
    // must not be indexed in parallel with it.
    if (auto student = records.get_student(id)) members.push_back(std::move(*student));
  }
  return members;
}

bool note_matches_target(const storage::Class* chat_class, const storage::Note& note) {
  const std::vector<std::string> keys = storage::note_section_keys(note);
  if (chat_class != nullptr) {
    if (note.class_id == chat_class->meta.id) return true;
    const std::string own_key = std::string(kSubjectKeyPrefix) + chat_class->meta.id;
    // Whole keys are compared, so "subject:c70" does not match class "c7".
    return std::find(keys.begin(), keys.end(), own_key) != keys.end();
  }
  // One non-subject key is enough: a note with "subject:c7" and "career" shows in the homeroom
  // view as well as in that of c7.
  return keys.empty() || std::any_of(keys.begin(), keys.end(), [](const std::string& key) {
           return !key.starts_with(kSubjectKeyPrefix);
         });
}

ContextNotes notes_for_context(const storage::RecordStoreRead& records,
                               std::string_view student_id, const storage::Class* chat_class) {
  const auto rules = records.lint_rules_for_year();
  std::vector<storage::Note> notes = records.notes_of_student(student_id);
  // Filtering comes first so that notes outside the view leave neither evidence nor an exclusion
  // label.
  std::erase_if(notes, [&](const storage::Note& note) {
    return !note_matches_target(chat_class, note);
  });
  std::stable_sort(notes.begin(), notes.end(), [](const storage::Note& a, const storage::Note& b) {
    return std::tie(a.date, a.meta.created_at) < std::tie(b.date, b.meta.created_at);
  });
  ContextNotes out;
  for (storage::Note& note : notes) {
    const bool memo = is_memo(note);
    // Must run before the note is moved below and before the exclusion test, so withheld notes
    // still count in the duplicate test. Blank evidence adds an empty string.
    if (!memo) out.evidence_texts.emplace_back(text::trim_white_space(note.evidence));
    if (auto reason = ai::pipeline::note_exclusion_reason(note, *rules)) {
      out.excluded_labels.push_back(std::move(*reason));
    } else if (memo) {
      out.memo_notes.push_back(std::move(note));
    } else {
      out.notes.push_back(std::move(note));
    }
  }
  // Only the non-memo notes are sorted again; memos and labels keep the date order of the walk. A
  // note dated 2 March but created on 5 April now follows one dated 20 March and created that day.
  // The id settles equal creation times.
  std::stable_sort(out.notes.begin(), out.notes.end(),
                   [](const storage::Note& a, const storage::Note& b) {
                     return std::tie(a.meta.created_at, a.meta.id) <
                            std::tie(b.meta.created_at, b.meta.id);
                   });
  return out;
}

}  // namespace mireudam::chat::context
