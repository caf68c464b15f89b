// The draft commands: draft_get (the live draft of a key, or null), draft_list (summaries),
// draft_save (a new current text), draft_restore_version (an earlier version current again),
// draft_lint (the lint of a text as the finalize gate runs it) and draft_finalize (the gate
// itself), each running its worker from src/domain/ on the fast pool; and draft_write (a section
// written by the AI from the chat), registered only when its body is given, on the Long pool.
#include <optional>
#include <string>

#include "commands/ai_command_error.h"
#include "commands/all_commands.h"
#include "commands/chat_entry_of.h"
#include "commands/registration.h"
#include "domain/draft_lint.h"
#include "domain/draft_rules.h"
#include "domain/draft_workers.h"
#include "domain/finalize_gate.h"
#include "lint/lint_rules.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::Optional;
using dispatch::Pool;
using dispatch::Required;

void register_draft_commands(dispatch::CommandRegistry& registry,
                             const chat::DraftWriteBody& write) {
  if (write) {
    registry.add("draft_write", Pool::kLong,
                 [write](dispatch::CommandContext& call) -> dispatch::CommandResult<ai::AiError> {
                   auto state = app_state(call);
                   if (!state) return fail(state.error());
                   auto input = call.required<chat::DraftWriteInput>("input");
                   if (!input) return fail(input.error());
                   auto reply = chat::enter_draft_write(chat_entry_of(**state), write, *input);
                   if (!reply) return fail(std::move(reply).error());
                   return std::move(*reply);
                 });
  }
  add_plain(registry, "draft_get", Pool::kFast, domain::get_draft_by_key,
                     dispatch::json_or_null(storage::draft_json),
                     Required<storage::DraftKey>{"key"});
  add_plain(registry, "draft_list", Pool::kFast, domain::draft_list_worker,
                     dispatch::json_list(domain::draft_summary_json),
                     Required<domain::DraftQuery>{"query"});
  add_plain(registry, "draft_save", Pool::kFast, domain::draft_save_worker, storage::draft_json,
                     Required<domain::DraftSaveInput>{"input"});
  add_plain(registry, "draft_restore_version", Pool::kFast, domain::draft_restore_worker,
                     storage::draft_json, Required<domain::RestoreVersionInput>{"input"});
  add_plain(registry, "draft_lint", Pool::kFast, domain::draft_lint_worker, lint::lint_result_json,
                     Required<std::string>{"text"}, Required<std::string>{"sectionKey"},
                     Optional<std::string>{"classId"});
  add_plain(registry, "draft_finalize", Pool::kFast, domain::draft_finalize_worker,
                     storage::draft_json, Required<storage::DraftKey>{"key"});
}

}  // namespace mireudam::commands
