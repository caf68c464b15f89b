// ToolContext: the state of one agent turn that every tool reads and extends: the conversation's
// target, its labelled materials with their text cache, the run's masking table, and the lists
// that the turn's answer is made of (steps, cards, saved notes, written sections, files, sources,
// the batch request, the tool log, warnings). The HTTP tool loop's `ai::ToolHost` and the MCP
// server's calls are served over this one type; a call's result is the landed `ai::ToolOutcome`
// (text and error flag), a tool body's own answer is `ToolAnswer` (tool_executor.h).
// Thread rule: one thread, the agent run's task; the tool calls of a turn run one after another,
// each with the context to itself, so nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat/chat_jobs.h"
#include "chat/context/internal/agent_context.h"
#include "deid/ai_warning.h"
#include "deid/alias_table.h"
#include "deid/mask_error.h"
#include "lint/lint_engine.h"
#include "storage/record_store.h"
#include "storage/records/chat_message_parts.h"
#include "storage/records/class_record.h"
#include "storage/records/student_record.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::chat::tools {

enum class ToolTargetKind { kStudent, kRoom, kGeneral };

// A student conversation: the student, and the subject class it is held in (none for the
// homeroom view).
struct StudentToolTarget {
  storage::Student student;
  std::optional<storage::Class> chat_class;
};
// A class room: the class and its students in roster order.
struct RoomToolTarget {
  storage::Class the_class;
  std::vector<storage::Student> roster;
};
struct GeneralToolTarget {};
using ToolTarget = std::variant<StudentToolTarget, RoomToolTarget, GeneralToolTarget>;

ToolTargetKind target_kind(const ToolTarget& target);

// The masking the tools put their answers through. The run's alias table is the one
// implementation the program uses (AliasTableMasking); a test may stand in a refusing one.
class ToolMasking {
 public:
  virtual ~ToolMasking() = default;
  // A text the tools wrote: the aliases in it count as shown to the AI.
  virtual Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string& text) = 0;
  // A text of the teacher's (a material): alias labels typed in it are no labels.
  virtual Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(
      const std::string& text) = 0;
};

class AliasTableMasking final : public ToolMasking {
 public:
  explicit AliasTableMasking(deid::AliasTable& table) : table_(table) {}
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string& text) override;
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(const std::string& text) override;

 private:
  deid::AliasTable& table_;
};

// A material's text as the AI may see it: masked (or sent as it is when the material is marked
// not personal) with the number of masked places.
struct ToolMaterialText {
  std::string text;
  std::uint64_t masked = 0;

  bool operator==(const ToolMaterialText&) const = default;
};

// One labelled material of the turn ("자료1" …) with its unmasked text and the cache slot of its
// tool text: empty until first asked, then the text or the error message, kept for the turn.
struct ToolMaterial {
  context::LabelledMaterial labelled;
  std::optional<Result<ToolMaterialText, std::string>> tool_text;
};

// What the agent turn hands over to build the context. The store, the registry and the alias
// table belong to the caller and must outlive the context.
struct ToolContextInput {
  ToolTarget target;
  std::optional<storage::Class>
      subject_class;  // the conversation's class when it is a subject class
  bool web = false;
  bool claude_web = false;  // web with the Claude Code tool: `permit` is offered
  storage::RecordStore* store = nullptr;
  ChatJobRegistry* jobs = nullptr;
  deid::AliasTable* aliases = nullptr;
  std::string request_id;
  lint::LintContext lint_context;
  bool draft_allowed = false;
  std::vector<context::LabelledMaterial> materials;
  std::optional<std::string> chat_id;
  const util::Clock* clock = nullptr;  // today's date of saved notes; the system clock when none
};

struct ToolContext {
  // Fixed for the turn
  ToolTarget target;
  std::optional<storage::Class> subject_class;
  bool web = false;
  bool claude_web = false;
  storage::RecordStore* store = nullptr;
  ChatJobRegistry* jobs = nullptr;
  deid::AliasTable* aliases = nullptr;
  std::unique_ptr<ToolMasking> masking;  // over `aliases` unless a test replaced it
  std::string request_id;
  lint::LintContext lint_context;
  bool draft_allowed = false;
  std::optional<std::string> chat_id;
  const util::Clock* clock = nullptr;

  // Grow during the turn
  std::vector<ToolMaterial> materials;  // only their text caches fill
  std::vector<std::string> steps;
  std::vector<storage::ChatQuestion> questions;  // replaced whole by each ask_teacher
  std::vector<std::string> saved_note_ids;
  std::vector<storage::ChatWroteItem> wrote;
  std::vector<std::string> files;  // material ids edited or made
  std::vector<storage::WebSource> sources;
  std::vector<storage::WebSource> web_results;
  std::optional<storage::BatchDraftRequest> batch;  // set at most once
  std::vector<std::string> tool_log;                // the texts sent to the AI from tool calls
  std::vector<deid::AiWarning> warnings;            // never two equal in code and message

  // Set by a tool whose result may go out unmasked; the executor clears it after every call.
  bool no_mask = false;
};

ToolContext make_tool_context(ToolContextInput input);

// The context with its chat id replaced (none when `chat_id` is none).
ToolContext tool_context_with_chat_id(ToolContext context, std::optional<std::string> chat_id);

// Adds the warning unless one with the same code and message is there.
void add_tool_warning(ToolContext& context, deid::AiWarning warning);

// "subject_detail" alone with a subject class; else "behavior", "autonomy", "career", "club".
std::vector<std::string> tool_section_keys(const ToolContext& context);

}  // namespace mireudam::chat::tools
