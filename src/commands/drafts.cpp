/*
 * Binds four draft commands to their domain functions, turning call arguments into typed inputs
 * and results back into JSON. Every handler takes the same path: application state first, then its
 * argument, then the domain call on the state's store, and the first failure ends the call with
 * its error. The handlers capture nothing, so the store reached through the state is what they
 * share.
 */
#include "commands/drafts.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_state.h"
#include "domain/draft_rules.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_drafts_commands(dispatch::CommandRegistry& registry) {
  registry.add("draft_get", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto key = call.required<storage::DraftKey>("key");
    if (!key) return fail(key.error());
    auto found = domain::get_draft_by_key((*state)->store(), *key);
    // A key without a draft counts as success with JSON null, not as a failure.
    if (!found) return nlohmann::ordered_json(nullptr);
    return storage::draft_json(*found);
  });
  registry.add("draft_list", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.required<domain::DraftQuery>("query");
    if (!query) return fail(query.error());
    // Starting from an explicit array makes an empty result serialize as [], where a
    // default-constructed value would be null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& summary : domain::draft_list_worker((*state)->store(), *query)) {
      out.push_back(domain::draft_summary_json(summary));
    }
    return out;
  });
  registry.add("draft_save", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::DraftSaveInput>("input");
    if (!input) return fail(input.error());
    // The input is handed over as an rvalue, so nothing after this line may rely on its contents.
    auto saved = domain::draft_save_worker((*state)->store(), std::move(*input));
    if (!saved) return fail(std::move(saved).error());
    return storage::draft_json(*saved);
  });
  registry.add("draft_restore_version", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::RestoreVersionInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::draft_restore_worker((*state)->store(), *input);
    if (!saved) return fail(std::move(saved).error());
    return storage::draft_json(*saved);
  });
}

}  // namespace mireudam::commands
