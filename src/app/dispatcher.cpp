/*
 * Takes a command call from the permission check to its reply. A refused or unknown command is
 * answered at once on the caller's thread; a known one is posted to the worker pool its
 * registration names, where run calls the handler and sends the answer. The returned outcome tells
 * only whether the work was started, not how it ended.
 */
#include "app/dispatcher.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace mireudam::app {
namespace {

using std::chrono_literals::operator""s;

// TODO(log): switch to the program's log once it exists.
void log_internal_failure(std::string_view location, std::string_view command) {
  // A string_view need not end in a null character, so its length is passed along as the int that
  // %.*s expects.
  std::fprintf(stderr, "패닉: 위치 %.*s command=\"%.*s\"\n", static_cast<int>(location.size()),
               location.data(), static_cast<int>(command.size()), command.data());
}

void log_reply_failure(std::string_view command) {
  std::fprintf(stderr, "응답 전달 실패 command=\"%.*s\"\n", static_cast<int>(command.size()),
               command.data());
}

}  // namespace

Dispatcher::Dispatcher(CommandRegistry registry, AppState* state,
                       const config::PermissionTable& permissions, PoolSizes sizes)
    : registry_(std::move(registry)),
      permissions_(permissions),
      state_(state),
      blocking_("blocking", 0, sizes.blocking_max_threads, 10s),
      long_("long", 0, sizes.long_max_threads, 30s),
      fast_("fast", sizes.fast_threads, sizes.fast_threads, 60s) {}

Dispatcher::~Dispatcher() = default;

DispatchOutcome Dispatcher::dispatch(CommandCall call, ReplyChannel reply) {
  // Checked before the lookup, so a caller without permission gets the refusal even for a name
  // that does not exist.
  if (auto admitted = permissions_.check(call.name, call.window, call.origin); !admitted) {
    reply(CommandReply::rejected_sentence(admitted.error()));
    return DispatchOutcome::kRefused;
  }
  const RegisteredCommand* command = registry_.find(call.name);
  if (command == nullptr) {
    reply(CommandReply::rejected_sentence(fmt::format("Command {} not found", call.name)));
    return DispatchOutcome::kNotFound;
  }
  // The task owns the call and the reply but only points to the dispatcher and the registered
  // command, so both must outlive it.
  pool_for(command->pool).post([this, command, call = std::move(call), reply = std::move(reply)] {
    run(*command, call, reply);
  });
  return DispatchOutcome::kStarted;
}

WorkerPool& Dispatcher::pool_for(Pool pool) {
  switch (pool) {
    case Pool::kFast:
      return fast_;
    case Pool::kLong:
      return long_;
    case Pool::kBlocking:
      return blocking_;
  }
  // Reached only by a value outside the three enumerators.
  return fast_;
}

void Dispatcher::run(const RegisteredCommand& command, const CommandCall& call,
                     const ReplyChannel& reply) {
  CommandContext context(call, state_);
  std::optional<CommandReply> answer;
  try {
    answer = command.handler(context);
  } catch (...) {
    // The exception's own text may carry record contents; only where it happened is logged.
    log_internal_failure(command.location, command.name);
    // Both paths fill the answer before it is dereferenced below.
    answer = command.internal_failure;
  }
  try {
    // A throwing reply channel is caught here so that it does not reach the worker pool. The
    // answer has been moved from, so it is not sent a second time.
    reply(std::move(*answer));
  } catch (...) {
    log_reply_failure(command.name);
  }
}

}  // namespace mireudam::app
