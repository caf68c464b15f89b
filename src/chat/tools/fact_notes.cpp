/*
 * Turns a fact into a stored observation note and answers whether a student has anything to write
 * from. Both functions read the same notes view, narrowed to the conversation's subject class when
 * there is one, so a known fact and an existing record are judged over the same notes. Saving
 * looks for a duplicate first, then places and stores the note, and only then records its id in
 * the context.
 */
#include "chat/tools/fact_notes.h"

#include <algorithm>
#include <string>
#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/context_builders.h"
#include "chat/tools/tool_materials.h"
#include "domain/note_workers.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

constexpr std::size_t kActivityChars = 20;

// Null stands for a conversation without a subject class. The pointer refers into the context, so
// it holds only while that optional is left unchanged.
const storage::Class* subject_of(const ToolContext& context) {
  return context.subject_class ? &*context.subject_class : nullptr;
}

}  // namespace

Result<bool> save_fact_note(ToolContext& context, std::string_view student_id,
                            std::string_view section_key, std::string_view scene,
                            std::string_view detail, std::optional<std::size_t> source) {
  const storage::Class* subject = subject_of(context);
  const context::ContextNotes notes =
      context::notes_for_context(*context.store, student_id, subject);
  // The match is exact, so a detail that differs by a single space is saved as a new note.
  if (std::find(notes.evidence_texts.begin(), notes.evidence_texts.end(), detail) !=
      notes.evidence_texts.end()) {
    return false;
  }
  const context::NoteSectionFields placement = context::note_section_fields(subject, section_key);
  // A named string, because `activity` may be a view of it until the truncation below has copied
  // the characters.
  const std::string fallback = source ? "자료" : "대화";
  const std::string_view activity = scene.empty() ? std::string_view(fallback) : scene;
  domain::NoteInput input;
  input.student_id = std::string(student_id);
  input.class_id = placement.class_id;
  input.date = context::today_text(context.clock ? *context.clock : util::system_clock());
  input.domain = placement.label;
  // Cutting comes before trimming, so a cut that lands right after a space leaves no space at the
  // end.
  input.activity =
      std::string(text::trim_white_space_end(text::truncate_chars(activity, kActivityChars)));
  input.evidence = std::string(detail);
  input.tags = {source ? "자료:" + context.materials.at(*source).labelled.material.name
                       : std::string("대화")};
  input.fields.section_keys = placement.section_keys;
  auto saved = domain::note_save_worker(*context.store, std::move(input));
  if (!saved) return fail(std::move(saved).error());
  // Reached only after a successful save, so a failure leaves the list of saved ids as it was.
  context.saved_note_ids.push_back(saved->meta.id);
  return true;
}

bool student_has_records(const ToolContext& context, const storage::Student& student,
                         std::string_view section_key) {
  const context::ContextNotes notes =
      context::notes_for_context(*context.store, student.meta.id, subject_of(context));
  if (!notes.memo_notes.empty() || !notes.notes.empty()) return true;
  // Material lines do not count for a subject class or for "subject_detail"; there, only notes can
  // make the answer true.
  if (context.subject_class || section_key == "subject_detail") return false;
  return !student_material_hits(context, student).empty();
}

}  // namespace mireudam::chat::tools
