// How the command files reach the application state of a call and add their plain commands: the
// dispatcher hands bodies a dispatch::CommandEnvironment, and the state that implements it is
// named here, above it, so that dispatch never names it.
#pragma once

#include <string_view>
#include <utility>

#include "dispatch/command_registry.h"
#include "state/app_state.h"
#include "util/result.h"

namespace mireudam::commands {

// The application state of the call; CommandContext::state's error when start-up failed.
inline Result<state::AppState*, dispatch::CallError> app_state(
    const dispatch::CommandContext& call, std::string_view field = "state") {
  return call.state_as<state::AppState>(field);
}

// CommandRegistry::add_plain and add_done over the application state's record store.
template <class Worker, class Writer, class... Params>
void add_plain(dispatch::CommandRegistry& registry, dispatch::CommandSite site,
               dispatch::Pool pool, Worker worker, Writer writer, Params... params) {
  registry.add_plain<state::AppState>(site, pool, std::move(worker), std::move(writer),
                                      std::move(params)...);
}
template <class Worker, class... Params>
void add_done(dispatch::CommandRegistry& registry, dispatch::CommandSite site, dispatch::Pool pool,
              Worker worker, Params... params) {
  registry.add_done<state::AppState>(site, pool, std::move(worker), std::move(params)...);
}

}  // namespace mireudam::commands
