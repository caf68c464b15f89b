#include "commands/update.h"

#include <nlohmann/json.hpp>

#include "update/update.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

void register_update_commands(dispatch::CommandRegistry& registry, update::Updater& updater) {
  // Checks and installs wait on the network or on the installer lock: the elastic pool.
  registry.add("update_check", Pool::kLong, [&updater](CommandContext&) -> CommandResult<> {
    return update::update_status_json(updater.check());
  });
  registry.add("update_status", Pool::kLong, [&updater](CommandContext&) -> CommandResult<> {
    const auto waiting = updater.waiting();
    if (!waiting) return nlohmann::ordered_json(nullptr);
    return update::ready_update_json(*waiting);
  });
  registry.add("update_install", Pool::kLong, [&updater](CommandContext&) -> CommandDone<> {
    if (auto installed = updater.install(); !installed) return fail(std::move(installed).error());
    return {};
  });
}

}  // namespace mireudam::commands
