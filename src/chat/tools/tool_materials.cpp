/*
 * Gives the tools the turn's materials and student data in the form they need. Two roads lead to a
 * material's text: tool_material_text answers with what the AI may see and keeps the outcome in
 * the material's slot, while student_material_hits searches the raw text, so its lines are not
 * masked. A masking failure files a warning in the context and comes back as a fixed sentence.
 * find_material_by_label gives the index that tool_material_text takes.
 */
#include "chat/tools/tool_materials.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "chat/context/internal/context_builders.h"
#include "deid/arg_text.h"
#include "deid/masking_error_text.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kUnsentResult =
    "이 결과에는 가리지 못한 이름이 있어 보내지 않았습니다. 교사에게 확인을 부탁하세요.";
const std::string_view kNeedsStudentChat = "학생 글을 붙이려면 학생이나 반의 대화여야 해요.";

namespace {

// Walks by code point so that multi-byte spaces are dropped too; bytes that do not decode are kept
// as they are.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!c.valid || !text::is_unicode_white_space(c.value)) {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::vector<context::MaterialWithText> unmasked_materials(const ToolContext& context) {
  std::vector<context::MaterialWithText> out;
  out.reserve(context.materials.size());
  for (const ToolMaterial& material : context.materials) {
    out.push_back({material.labelled.material, material.labelled.text});
  }
  return out;
}

}  // namespace

Result<deid::ChatMaskedText, std::string> mask_tool_result_for_ai(ToolContext& context,
                                                                  const std::string& text,
                                                                  std::string_view label) {
  auto masked = context.masking->mask_with_aliases(text);
  if (masked) return std::move(*masked);
  add_unsent_notice(context, label, masked.error());
  return fail(std::string(kUnsentResult));
}

void add_unsent_notice(ToolContext& context, std::string_view label, const deid::MaskError& error) {
  add_tool_warning(context,
                   {deid::AiWarningCode::kOther,
                    std::string(label) + ": 가리지 못한 이름이 있어 AI에 보내지 않았습니다. (" +
                        deid::masking_error_text(error) + ")"});
}

std::optional<std::size_t> find_material_by_label(const std::vector<ToolMaterial>& materials,
                                                  const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // An argument "자료 3" becomes "자료3" and matches that label. The stored label is compared as it
  // is, so one with a space in it would never match.
  const std::string wanted = without_white_space(deid::arg_as_text(value));
  for (std::size_t i = 0; i < materials.size(); ++i) {
    if (materials[i].labelled.label == wanted) return i;
  }
  return std::nullopt;
}

Result<ToolMaterialText, std::string> tool_material_text(ToolContext& context, std::size_t index) {
  // `at` throws std::out_of_range for a bad index. The reference is used until the end, so nothing
  // called below may add or remove materials.
  ToolMaterial& material = context.materials.at(index);
  if (!material.tool_text) {
    const storage::Material& record = material.labelled.material;
    if (record.personal == false) {
      material.tool_text = ToolMaterialText{material.labelled.text, 0};
    } else {
      auto masked = mask_tool_result_for_ai(context, material.labelled.text,
                                            "반 자료 「" + record.name + "」");
      if (masked) {
        material.tool_text = ToolMaterialText{std::move(masked->text), masked->count};
      } else {
        // Wrapped as a Result so that the slot is filled with the failure instead of staying
        // empty; the next call then answers from it without masking again.
        material.tool_text = Result<ToolMaterialText, std::string>(fail(masked.error()));
      }
    }
  }
  return *material.tool_text;
}

// With no given name the search goes by the full name alone. That is the case in a general
// conversation, in a student conversation without a store, and where the given name does not
// single the student out.
std::vector<context::MaterialLines> student_material_hits(const ToolContext& context,
                                                          const storage::Student& student) {
  std::optional<std::string> given_name;
  if (const auto* room = std::get_if<RoomToolTarget>(&context.target)) {
    given_name = context::unique_given_name(student, room->roster);
  } else if (std::holds_alternative<StudentToolTarget>(context.target) &&
             context.store != nullptr) {
    const storage::Class* subject = context.subject_class ? &*context.subject_class : nullptr;
    const std::optional<storage::Class> the_class =
        context::context_class_of_student(*context.store, student.meta.id, subject);
    // The classmates come from the store, as a student target holds one student and no roster to
    // compare given names with.
    const std::vector<storage::Student> roster = context::students_of_class(
        *context.store, student.meta.id, the_class ? &*the_class : nullptr);
    given_name = context::unique_given_name(student, roster);
  }
  return context::student_lines_in_materials(unmasked_materials(context), student.name, given_name);
}

std::vector<std::string> paragraph_texts(const office::DocxDocument& document) {
  std::vector<std::string> out;
  out.reserve(document.paragraphs.size());
  for (const office::DocxParagraph& paragraph : document.paragraphs) out.push_back(paragraph.text);
  return out;
}

// Callers have two levels to test: a success may hold an empty optional, which is not the failure.
Result<std::optional<storage::Class>> student_chat_class(const ToolContext& context) {
  if (const auto* student = std::get_if<StudentToolTarget>(&context.target)) {
    return student->chat_class;
  }
  return fail(std::string(kNeedsStudentChat));
}

}  // namespace mireudam::chat::tools
