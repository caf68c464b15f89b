#include "commands/finalize.h"

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "domain/finalize_gate.h"
#include "storage/workbench.h"

namespace mireudam::commands {

using app::CommandContext;
using app::CommandResult;
using app::Pool;

void register_finalize_commands(app::CommandRegistry& registry) {
  registry.add("draft_finalize", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto key = call.required<storage::DraftKey>("key");
    if (!key) return fail(key.error());
    auto saved = domain::draft_finalize_worker((*state)->store(), *key);
    if (!saved) return fail(std::move(saved).error());
    return storage::draft_json(*saved);
  });
}

}  // namespace mireudam::commands
