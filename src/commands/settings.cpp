#include "commands/settings.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/app_state.h"
#include "domain/memo_shortcut.h"
#include "storage/settings.h"
#include "domain/settings_workers.h"
#include "storage/record_store.h"

namespace mireudam::commands {
namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

CommandResult<> settings_get(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  return storage::settings_json((*state)->store_read().settings_snapshot());
}

// The shortcut is switched before the save, so a shortcut that cannot be used stops the save;
// after a failed save the previous one is registered again (a failure of that is dropped: the
// teacher sees the save's sentence, which is what went wrong).
CommandResult<> settings_set(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  auto next = call.required<storage::Settings>("next");
  if (!next) return fail(next.error());
  const storage::Settings previous = (*state)->store_read().settings_snapshot();
  domain::MemoShortcut& shortcut = (*state)->memo_shortcut();
  if (auto switched = shortcut.apply(previous, *next); !switched) {
    return fail(std::move(switched).error());
  }
  auto saved = domain::save_settings((*state)->store(), *next);
  if (!saved) {
    (void)shortcut.apply(*next, previous);
    return fail(std::move(saved).error());
  }
  return storage::settings_json(*saved);
}

}  // namespace

void register_settings_commands(dispatch::CommandRegistry& registry) {
  registry.add("settings_get", Pool::kFast, settings_get);
  registry.add("settings_set", Pool::kFast, settings_set);
}

}  // namespace mireudam::commands
