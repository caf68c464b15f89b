// memo_close: the quick-note window hides itself and tells the main window what it saved.
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/desktop_workers.h"
#include "state/app_state.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandDone;

void register_memo_commands(dispatch::CommandRegistry& registry) {
  registry.add("memo_close", dispatch::Pool::kFast, [](CommandContext& call) -> CommandDone<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto saved = call.optional<domain::MemoSaved>("saved");
    if (!saved) return fail(saved.error());
    auto closed = domain::memo_close_worker((*state)->desktop(), (*state)->events(), *saved);
    if (!closed) return fail(std::move(closed).error());
    return {};
  });
}

}  // namespace mireudam::commands
