#include "commands/settings.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/app_state.h"
#include "app/memo_shortcut.h"
#include "app/settings.h"
#include "app/settings_save.h"
#include "storage/workbench.h"

namespace mireudam::commands {
namespace {

using app::CommandContext;
using app::CommandResult;
using app::Pool;

CommandResult<> settings_get(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  return app::settings_json((*state)->store_read().settings_snapshot());
}

// The shortcut is switched before the save, so a shortcut that cannot be used stops the save;
// after a failed save the previous one is registered again (a failure of that is dropped: the
// teacher sees the save's sentence, which is what went wrong).
CommandResult<> settings_set(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  auto next = call.required<app::Settings>("next");
  if (!next) return fail(next.error());
  const app::Settings previous = (*state)->store_read().settings_snapshot();
  app::MemoShortcut& shortcut = (*state)->memo_shortcut();
  if (auto switched = shortcut.apply(previous, *next); !switched) {
    return fail(std::move(switched).error());
  }
  auto saved = app::save_settings((*state)->store(), *next);
  if (!saved) {
    (void)shortcut.apply(*next, previous);
    return fail(std::move(saved).error());
  }
  return app::settings_json(*saved);
}

}  // namespace

void register_settings_commands(app::CommandRegistry& registry) {
  registry.add("settings_get", Pool::kFast, settings_get);
  registry.add("settings_set", Pool::kFast, settings_set);
}

}  // namespace mireudam::commands
