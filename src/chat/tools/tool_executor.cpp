/*
 * Runs a tool call by name and turns its answer into the text the AI gets. tool_executor finds a
 * row that fits the conversation's target, runs its body on the shared context, decides from the
 * state the body left whether the answer may skip masking, then passes it to outgoing and logs
 * what came out. tool_error_result masks and logs a message with no body run. A new tool needs
 * both a row in agent_tool_table and a place in the names from enabled_tool_names, since the
 * lookup asks both.
 */
#include "chat/tools/tool_executor.h"

#include <algorithm>
#include <utility>

#include "providers/masking_ai_error.h"
#include "chat/tools/ask_teacher.h"
#include "chat/tools/files/edit_doc.h"
#include "chat/tools/files/edit_sheet.h"
#include "chat/tools/files/file_info.h"
#include "chat/tools/files/make_file.h"
#include "chat/tools/get_student.h"
#include "chat/tools/read_tools.h"
#include "chat/tools/record_tools.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_catalogue.h"
#include "chat/tools/tool_materials.h"
#include "chat/tools/web/permit.h"
#include "json/json_write.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kUnknownTool = "없는 도구입니다.";
const std::string_view kUnreadableCallLabel = "(읽지 못한 호출)";
const std::string_view kUnreadableCall =
    "직전 도구 호출을 읽지 못했습니다. 도구 이름과 인자(JSON 객체)를 바르게 써서 다시 부르거나, "
    "도구 없이 답하세요.";
const std::string_view kTooManyCalls =
    "한 번에 도구를 너무 많이 불렀어요. 앞의 8개만 실행했으니, 나머지는 꼭 필요하면 다음 차례에 "
    "다시 부르세요.";

namespace {

// Limits the result in the tool log only; the AI still gets the whole text.
constexpr std::size_t kLogResultChars = 1500;

// The tools that name a material in `file` and may answer it unmasked.
bool looks_up_file(std::string_view name) {
  return name == "file_info" || name == "edit_sheet" || name == "edit_doc";
}

// Gives null unless the target's name list and a row's targets both have the tool. The scan goes
// on past a row of the same name made for another target, so one name may have several rows with
// different bodies. The pointer leads into `table` and lasts no longer than its rows.
const ToolRow* find_row(const ToolTable& table, ToolTargetKind kind, const std::string& name) {
  const auto& names = target_tool_names(kind);
  if (std::find(names.begin(), names.end(), name) == names.end()) return nullptr;
  for (const ToolRow& row : table) {
    if (row.name != name) continue;
    if (std::find(row.targets.begin(), row.targets.end(), kind) != row.targets.end()) return &row;
  }
  return nullptr;
}

// Whether the call's `file` is a material the teacher marked as not personal, as the turn's
// cache holds it.
bool names_open_material(const ToolContext& context, const std::string& name,
                         const nlohmann::json& arguments) {
  if (!looks_up_file(name)) return false;
  const auto found = find_material_by_label(context.materials, tool_arg_value(arguments, "file"));
  // The mark must be explicitly false; a material with no mark counts as personal.
  return found && context.materials[*found].labelled.material.personal == false;
}

std::string log_line(const std::string& name, const nlohmann::json& arguments,
                     std::string_view result) {
  return name + " " + json::to_compact_text(arguments) + " →\n" +
         std::string(text::truncate_chars(result, kLogResultChars));
}

// Steps 1 to 4 of the way out: the text the AI gets, or the AI error.
Result<ai::ToolOutcome, ai::AiError> outgoing(ToolContext& context, const std::string& name,
                                              ToolAnswer answer, bool unmasked) {
  const bool is_error = answer.kind == ToolAnswer::Kind::kError;
  std::string text = answer.kind == ToolAnswer::Kind::kJson ? json::to_compact_text(answer.value)
                                                            : std::move(answer.text);
  // An error text is masked even when the material is open or no_mask was set, so a message that
  // quotes a name does not skip the table.
  if (!is_error && unmasked) return ai::ToolOutcome{std::move(text), false};
  auto masked = context.masking->mask_for_chat(text);
  if (masked) return ai::ToolOutcome{std::move(masked->text), is_error};
  add_unsent_notice(context, "도구 " + name + "의 결과", masked.error());
  // The replacement sentence goes through the masking too. Its outcome is an error even if the
  // tool succeeded, which tells the AI that the result itself is not there.
  auto fixed = context.masking->mask_for_chat(std::string(kUnsentResult));
  if (!fixed) return fail(ai::masking_error_to_ai_error(fixed.error()));
  return ai::ToolOutcome{std::move(fixed->text), true};
}

}  // namespace

// The three lists are built together at the first call and live until the program ends, so the
// returned reference can be kept.
const std::vector<std::string>& target_tool_names(ToolTargetKind kind) {
  // The offered list of the target with `permit`, which every target dispatches.
  static const std::vector<std::string> student =
      enabled_tool_names(ToolTargetKind::kStudent, true);
  static const std::vector<std::string> room = enabled_tool_names(ToolTargetKind::kRoom, true);
  static const std::vector<std::string> general =
      enabled_tool_names(ToolTargetKind::kGeneral, true);
  switch (kind) {
    case ToolTargetKind::kStudent:
      return student;
    case ToolTargetKind::kRoom:
      return room;
    case ToolTargetKind::kGeneral:
      break;
  }
  return general;
}

ToolTable agent_tool_table() {
  const std::vector<ToolTargetKind> every = {ToolTargetKind::kStudent, ToolTargetKind::kRoom,
                                             ToolTargetKind::kGeneral};
  ToolTable table;
  const std::vector<ToolTargetKind> student = {ToolTargetKind::kStudent};
  const std::vector<ToolTargetKind> room = {ToolTargetKind::kRoom};
  const std::vector<ToolTargetKind> both = {ToolTargetKind::kStudent, ToolTargetKind::kRoom};
  table.push_back({every, "search_files", search_files});
  table.push_back({every, "read_file", read_file});
  table.push_back({every, "file_info", file_info});
  table.push_back({every, "edit_sheet", edit_sheet});
  table.push_back({every, "edit_doc", edit_doc});
  table.push_back({every, "make_file", make_file});
  table.push_back({student, "save_fact", save_fact});
  table.push_back({room, "get_student", get_student});
  table.push_back({room, "save_facts", save_facts});
  table.push_back({both, "write_draft", write_draft});
  table.push_back({room, "start_batch_drafts", start_batch_drafts});
  table.push_back({both, "ask_teacher", ask_teacher});
  table.push_back({every, "permit", permit});
  return table;
}

Result<ai::ToolOutcome, ai::AiError> tool_executor(ToolContext& context, const ToolTable& table,
                                                   const std::string& name,
                                                   const nlohmann::json& arguments) {
  const ToolTargetKind kind = target_kind(context.target);
  const ToolRow* row = find_row(table, kind, name);
  // A general conversation records an unknown name as a call not run, without its arguments. For
  // the other targets the call goes on with the preset error below and is logged like a normal
  // one, arguments included.
  if (row == nullptr && kind == ToolTargetKind::kGeneral) {
    return tool_error_result(context, name, kUnknownTool);
  }
  // Static so that `given` can refer to it: both branches are const lvalues of one type, so the
  // arguments are not copied and nothing dangles.
  static const nlohmann::json kNoArguments = nlohmann::json::object();
  const nlohmann::json& given = arguments.is_object() ? arguments : kNoArguments;
  bool unmasked = false;
  ToolAnswer answer = ToolAnswer::error(std::string(kUnknownTool));
  if (row != nullptr) {
    answer = row->body(context, given);
    // Read after the body: an edit that wrote names into a file marks it personal again.
    unmasked = names_open_material(context, name, given);
  }
  unmasked = unmasked || context.no_mask;
  // Cleared before the answer goes out, as a masking failure returns early below; a flag left set
  // would let the next call's answer out unmasked.
  context.no_mask = false;
  auto outcome = outgoing(context, name, std::move(answer), unmasked);
  if (!outcome) return outcome;
  // Logs the text as the AI gets it, but the arguments as they came, even when they were no object
  // and the body was given an empty one.
  context.tool_log.push_back(log_line(name, arguments, outcome->text));
  return outcome;
}

Result<ai::ToolOutcome, ai::AiError> tool_error_result(ToolContext& context, std::string_view label,
                                                       std::string_view message) {
  auto masked = context.masking->mask_for_chat(std::string(message));
  if (!masked) return fail(ai::masking_error_to_ai_error(masked.error()));
  context.tool_log.push_back(std::string(label) + " (실행하지 않은 호출) →\n" + masked->text);
  return ai::ToolOutcome{std::move(masked->text), true};
}

}  // namespace mireudam::chat::tools
