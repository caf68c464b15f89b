// How the AI command files add a command whose body needs the AI runtime: add_ai reads the
// state, then the arguments in order (the first unreadable one answers its plain sentence), then
// obtains the runtime (built on the first AI call) and runs worker(runtime, state, arguments...);
// a failure of any step answers the AI error value, and the worker's answer is written by
// `writer` (a worker that returns Result<void> answers null). ai_guarded makes a worker that
// ends by an exception answer the AI error value too.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/registration.h"
#include "dispatch/command_registry.h"
#include "providers/ai_error.h"
#include "providers/ai_runtime.h"
#include "state/app_state.h"
#include "util/result.h"

namespace mireudam::commands {

// The runtime of the application state, built on the first AI call.
inline Result<std::shared_ptr<ai::AiRuntime>, ai::AiError> runtime_of(const state::AppState& state) {
  return ai::ensure_ai_runtime(state.ai_runtime_slot(), state.paths(), state.shared_store_read());
}

namespace detail {

template <class Worker, class Writer, class... Params>
dispatch::CommandResult<ai::AiError> run_ai(dispatch::CommandContext& call, Worker& worker,
                                            Writer& writer, const Params&... params) {
  auto state = app_state(call);
  if (!state) return fail(state.error());
  std::tuple<decltype(dispatch::detail::read_parameter(call, params))...> read{
      dispatch::detail::read_parameter(call, params)...};
  std::optional<dispatch::CallError> first_error;
  std::apply(
      [&](auto&... value) {
        ((first_error || value ? void() : void(first_error = value.error())), ...);
      },
      read);
  if (first_error) return fail(std::move(*first_error));
  auto runtime = runtime_of(**state);
  if (!runtime) return fail(std::move(runtime).error());
  auto outcome = std::apply(
      [&](auto&... value) {
        return std::invoke(worker, **runtime, **state, std::move(*value)...);
      },
      read);
  using Outcome = decltype(outcome);
  if constexpr (dispatch::detail::IsResult<Outcome>::value) {
    if (!outcome) return fail(std::move(outcome).error());
    if constexpr (std::is_void_v<typename Outcome::value_type>) {
      return nlohmann::ordered_json(nullptr);
    } else {
      return nlohmann::ordered_json(writer(*outcome));
    }
  } else {
    return nlohmann::ordered_json(writer(outcome));
  }
}

}  // namespace detail

// Adds an AI command: see the top of this file. Params are dispatch::Required / Optional.
template <class Worker, class Writer, class... Params>
void add_ai(dispatch::CommandRegistry& registry, dispatch::CommandSite site, dispatch::Pool pool,
            Worker worker, Writer writer, Params... params) {
  registry.add(
      site.name, pool,
      [worker, writer, params...](dispatch::CommandContext& call) mutable {
        return detail::run_ai(call, worker, writer, params...);
      },
      site.where);
}

// The same for a worker whose Result<void> answers null.
template <class Worker, class... Params>
void add_ai_done(dispatch::CommandRegistry& registry, dispatch::CommandSite site,
                 dispatch::Pool pool, Worker worker, Params... params) {
  add_ai(registry, site, pool, std::move(worker), dispatch::detail::NoWriter{}, params...);
}

// `worker` with an exception it ends by answered as UNKNOWN "작업이 중간에 멈췄습니다: {what}".
template <class Worker>
auto ai_guarded(Worker worker) {
  return [worker](auto&&... arguments) -> decltype(std::invoke(
                                           worker, std::forward<decltype(arguments)>(arguments)...)) {
    try {
      return std::invoke(worker, std::forward<decltype(arguments)>(arguments)...);
    } catch (const std::exception& error) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                     std::string("작업이 중간에 멈췄습니다: ") + error.what()));
    }
  };
}

}  // namespace mireudam::commands
