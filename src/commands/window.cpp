// window_control: quit, full screen and page zoom of the calling window, through the state's
// Desktop, on the fast pool.
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/desktop_workers.h"
#include "state/app_state.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;

void register_window_commands(dispatch::CommandRegistry& registry) {
  registry.add(
      "window_control", dispatch::Pool::kFast, [](CommandContext& call) -> CommandResult<> {
        auto state = app_state(call);
        if (!state) return fail(state.error());
        auto input = call.required<domain::WindowControl>("input");
        if (!input) return fail(input.error());
        auto answer = domain::window_control_worker((*state)->desktop(), call.window(), *input);
        if (!answer) return fail(std::move(answer).error());
        return nlohmann::ordered_json(*answer);
      });
}

}  // namespace mireudam::commands
