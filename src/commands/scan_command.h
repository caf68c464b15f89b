// How a scan command is added: on the Blocking pool (file and OCR work), its one argument read by
// key before anything runs (a missing or ill-typed one answers the dispatcher's argument error),
// then its body run through the scan runner (scan/service/scan_runner.h), so that a body that
// throws answers "작업이 멈췄습니다: {}". Used by commands/scan.cpp; called once, on one thread,
// before the dispatcher starts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "commands/registration.h"
#include "dispatch/command_registry.h"
#include "scan/service/scan_runner.h"
#include "state/app_state.h"
#include "util/result.h"

namespace mireudam::commands {

// Body: Result<nlohmann::ordered_json>(state::AppState&, Arg), failing with one sentence.
template <class Arg, class Body>
void add_scan_command(dispatch::CommandRegistry& registry, dispatch::CommandSite site,
                      std::string_view key, Body body) {
  const std::string location = dispatch::detail::location_text(site.where);
  const std::string_view name = site.name;
  registry.add(
      name, dispatch::Pool::kBlocking,
      [body, key, location, name](dispatch::CommandContext& call) -> dispatch::CommandResult<> {
        auto state = app_state(call);
        if (!state) return fail(state.error());
        auto argument = call.required<Arg>(key);
        if (!argument) return fail(argument.error());
        auto answer = scan::run_scan_body(name, location, [&]() -> Result<nlohmann::ordered_json> {
          return body(**state, std::move(*argument));
        });
        if (!answer) return fail(std::move(answer).error());
        return std::move(*answer);
      },
      site.where);
}

}  // namespace mireudam::commands
