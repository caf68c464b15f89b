// Facts the agent learns become observation notes of a student, and the records check that a
// draft needs: nothing is written from nothing. A fact already known (a usable note of the
// conversation's view with exactly that evidence) is not saved twice.
// Thread rule: the agent run's task; the save takes the store's write lock, the reads its read
// lock per lookup.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "storage/records/student_record.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// Saves the detail as a note of the student for the conversation's class: today's date, the
// section's placement, the first 20 characters of the scene (or of "자료" with a source, "대화"
// without) as its activity, and the one tag "자료:{name}" or "대화". True when saved (its id joins
// the saved notes), false when a usable note already has exactly that evidence; the save's
// sentence on failure. `source` is a position of the context's materials.
Result<bool> save_fact_note(ToolContext& context, std::string_view student_id,
                            std::string_view section_key, std::string_view scene,
                            std::string_view detail, std::optional<std::size_t> source);

// Whether the student has something to write from: memo notes or usable notes of the
// conversation's view, or, outside a subject class and for a section other than
// "subject_detail", lines of the turn's materials that concern the student.
bool student_has_records(const ToolContext& context, const storage::Student& student,
                         std::string_view section_key);

}  // namespace mireudam::chat::tools
