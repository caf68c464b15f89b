/*
 * Exposes finalizing a draft as one command: the handler fetches the state, parses the key and
 * leaves the decision to the domain worker.
 */
#include "commands/finalize.h"

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "domain/finalize_gate.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_finalize_commands(dispatch::CommandRegistry& registry) {
  registry.add("draft_finalize", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto key = call.required<storage::DraftKey>("key");
    if (!key) return fail(key.error());
    auto saved = domain::draft_finalize_worker((*state)->store(), *key);
    // A refusal leaves here as the error, so the dereference below always has a saved draft.
    if (!saved) return fail(std::move(saved).error());
    return storage::draft_json(*saved);
  });
}

}  // namespace mireudam::commands
