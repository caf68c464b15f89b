// The update commands: update_check (check now; a newer version starts downloading in the
// background), update_status (the verified version waiting, or null) and update_install (start
// the waiting installer and end the program). They work on the one Updater of the process, with
// or without an application state (an update may be what mends a start that failed); checks and
// installs wait on the network or on the installer lock, so all three run on the elastic pool.
#include "update/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "commands/all_commands.h"

namespace mireudam::commands {
namespace {

using dispatch::CallError;
using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

// The process's updater; a registry built without one answers as for a state that is not there.
Result<update::Updater*, CallError> updater_of(const CommandContext& call,
                                               update::Updater* updater) {
  if (updater != nullptr) return updater;
  return fail(CallError{fmt::format(
      "state not managed for field `updater` on command `{}`. You must call `.manage()` before "
      "using this command",
      call.command())});
}

}  // namespace

void register_update_commands(dispatch::CommandRegistry& registry, update::Updater* process_updater) {
  registry.add("update_check", Pool::kLong, [process_updater](CommandContext& call) -> CommandResult<> {
    auto updater = updater_of(call, process_updater);
    if (!updater) return fail(updater.error());
    return update::update_status_json((*updater)->check());
  });
  registry.add("update_status", Pool::kLong, [process_updater](CommandContext& call) -> CommandResult<> {
    auto updater = updater_of(call, process_updater);
    if (!updater) return fail(updater.error());
    return dispatch::json_or_null(update::ready_update_json)((*updater)->waiting());
  });
  registry.add("update_install", Pool::kLong, [process_updater](CommandContext& call) -> CommandDone<> {
    auto updater = updater_of(call, process_updater);
    if (!updater) return fail(updater.error());
    if (auto installed = (*updater)->install(); !installed) {
      return fail(std::move(installed).error());
    }
    return {};
  });
}

}  // namespace mireudam::commands
