/*
 * Builds the tool state of one agent turn from what the turn hands over, with small operations on
 * it that no single tool owns. make_tool_context moves the input's strings and materials into the
 * context and wraps the alias table as the masking that later calls go through. The other
 * functions read or change a context already built.
 */
#include "chat/tools/tool_context.h"

#include <algorithm>
#include <utility>

namespace mireudam::chat::tools {

ToolTargetKind target_kind(const ToolTarget& target) {
  if (std::holds_alternative<StudentToolTarget>(target)) return ToolTargetKind::kStudent;
  if (std::holds_alternative<RoomToolTarget>(target)) return ToolTargetKind::kRoom;
  return ToolTargetKind::kGeneral;
}

Result<deid::ChatMaskedText, deid::MaskError> AliasTableMasking::mask_for_chat(
    const std::string& text) {
  return table_.mask_text_for_chat(text);
}

Result<deid::ChatMaskedText, deid::MaskError> AliasTableMasking::mask_with_aliases(
    const std::string& text) {
  return table_.mask_text_with_aliases(text);
}

ToolContext make_tool_context(ToolContextInput input) {
  ToolContext context;
  context.target = std::move(input.target);
  context.subject_class = std::move(input.subject_class);
  context.web = input.web;
  context.claude_web = input.claude_web;
  context.store = input.store;
  context.jobs = input.jobs;
  context.aliases = input.aliases;
  // With no alias table the masking stays null. tool_executor and mask_tool_result_for_ai use it
  // with no check, so such a context needs a masking set before a call reaches them.
  if (input.aliases != nullptr) {
    context.masking = std::make_unique<AliasTableMasking>(*input.aliases);
  }
  context.request_id = std::move(input.request_id);
  context.lint_context = std::move(input.lint_context);
  context.draft_allowed = input.draft_allowed;
  context.chat_id = std::move(input.chat_id);
  context.clock = input.clock;
  context.materials.reserve(input.materials.size());
  // Each cache slot starts empty; tool_material_text fills it at the first request.
  for (context::LabelledMaterial& material : input.materials) {
    context.materials.push_back({std::move(material), std::nullopt});
  }
  return context;
}

ToolContext tool_context_with_chat_id(ToolContext context, std::optional<std::string> chat_id) {
  context.chat_id = std::move(chat_id);
  return context;
}

void add_tool_warning(ToolContext& context, deid::AiWarning warning) {
  // A tool that fails in the same way on several calls thus leaves one warning.
  if (std::find(context.warnings.begin(), context.warnings.end(), warning) !=
      context.warnings.end()) {
    return;
  }
  context.warnings.push_back(std::move(warning));
}

std::vector<std::string> tool_section_keys(const ToolContext& context) {
  return context::chat_section_list(context.subject_class ? &*context.subject_class : nullptr);
}

}  // namespace mireudam::chat::tools
