// The operations that several tools share on the turn's context: masking one item of a result,
// finding a material by the label the AI writes ("자료3"), the material text the AI may see
// (masked once per turn and kept, unless the teacher marked the material as not personal), the
// warning for a text that could not be masked, the lines of the materials that concern a
// student, the paragraphs of a Word file and the class of a student conversation.
// Thread rule: the agent run's task; store reads take the store's read lock per lookup.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/roster_names.h"
#include "chat/tools/tool_context.h"
#include "deid/mask_error.h"
#include "office/docx/docx_document.h"
#include "storage/records/class_record.h"
#include "storage/records/student_record.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// "이 결과에는 가리지 못한 이름이 있어 보내지 않았습니다. 교사에게 확인을 부탁하세요."
extern const std::string_view kUnsentResult;
// "학생 글을 붙이려면 학생이나 반의 대화여야 해요."
extern const std::string_view kNeedsStudentChat;

// One item of a result masked as a teacher's text (the alias labels typed in it are no labels).
// On failure the unsent notice is added under `label` and kUnsentResult is the error.
Result<deid::ChatMaskedText, std::string> mask_tool_result_for_ai(ToolContext& context,
                                                                  const std::string& text,
                                                                  std::string_view label);

// "{label}: 가리지 못한 이름이 있어 AI에 보내지 않았습니다. ({error})", code OTHER, once.
void add_unsent_notice(ToolContext& context, std::string_view label, const deid::MaskError& error);

// The position of the first material whose label equals the argument's text with every white
// space removed; none for an absent argument or no equal label.
std::optional<std::size_t> find_material_by_label(const std::vector<ToolMaterial>& materials,
                                                  const nlohmann::json* value);
inline std::optional<std::size_t> resolve_file_ref(const std::vector<ToolMaterial>& materials,
                                                   const nlohmann::json* value) {
  return find_material_by_label(materials, value);
}

// The material's text for the AI, from its cache slot once filled: masked under "반 자료
// 「{name}」" unless `personal` is explicitly false (then as it is, 0 masked). A failure is kept
// and answered again on every later call of the turn. `index` must be a position of
// `context.materials`.
Result<ToolMaterialText, std::string> tool_material_text(ToolContext& context, std::size_t index);

// The lines of the turn's materials (unmasked) that concern the student: its full name, and its
// given name where it tells the student apart (a student conversation: in the roster of the
// student's context class; a room: in the room's roster; a general conversation: never).
std::vector<context::MaterialLines> student_material_hits(const ToolContext& context,
                                                          const storage::Student& student);

// The texts of the document's paragraphs, in order.
std::vector<std::string> paragraph_texts(const office::DocxDocument& document);

// A student conversation's class: the subject class it is held in, or none for the homeroom
// view; kNeedsStudentChat in a room or general conversation.
Result<std::optional<storage::Class>> student_chat_class(const ToolContext& context);

}  // namespace mireudam::chat::tools
