#include "dispatch/dispatcher.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <utility>

#include "base/log.h"
#include "base/panic.h"
#include "platform/free_memory.h"

namespace mireudam::dispatch {
namespace {

using std::chrono_literals::operator""s;

constexpr std::string_view kTarget = "mireudam::dispatch::dispatcher";

// A body that threw is this program's own fault, logged like a panic: where it happened and which
// command. The exception's text is left out; it may carry record contents.
void log_internal_failure(std::string_view location, std::string_view command) {
  log::error("mireudam", fmt::format("패닉: 위치 {}", location), {{"command", command}});
}

}  // namespace

Dispatcher::Dispatcher(CommandRegistry registry, CommandEnvironment* environment,
                       const dispatch::PermissionTable& permissions, PoolSizes sizes)
    : registry_(std::move(registry)),
      permissions_(permissions),
      environment_(environment),
      office_("office", 0, sizes.office_max_threads, 10s),
      blocking_("blocking", 0, sizes.blocking_max_threads, 10s),
      long_("long", 0, sizes.long_max_threads, 30s),
      fast_("fast", sizes.fast_threads, sizes.fast_threads, 60s),
      poster_([this](Pool pool, std::function<void()> task) { pool_for(pool).post(std::move(task)); }) {}

Dispatcher::~Dispatcher() = default;

DispatchOutcome Dispatcher::dispatch(CommandCall call, ReplyChannel reply) {
  if (auto admitted = permissions_.check(call.name, call.window, call.origin); !admitted) {
    reply(CommandReply::refused(admitted.error()));
    return DispatchOutcome::kRefused;
  }
  const RegisteredCommand* command = registry_.find(call.name);
  if (command == nullptr) {
    reply(CommandReply::rejected_sentence(fmt::format("Command {} not found", call.name)));
    return DispatchOutcome::kNotFound;
  }
  pool_for(command->pool).post([this, command, call = std::move(call), reply = std::move(reply)] {
    run(*command, call, reply);
    // A workbook's rows are many small pieces the allocator would otherwise keep.
    if (command->pool == Pool::kOffice) platform::release_free_memory();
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
    case Pool::kOffice:
      return office_;
  }
  return fast_;
}

void Dispatcher::run(const RegisteredCommand& command, const CommandCall& call,
                     const ReplyChannel& reply) {
  CommandContext context(call, environment_, &poster_);
  std::optional<CommandReply> answer;
  try {
    answer = command.handler(context);
  } catch (const Panic& failure) {
    log_internal_failure(describe_location(failure.where()), command.name);
    answer = command.internal_failure;
  } catch (...) {
    // Without a location of its own, the failure is placed at the command's registration.
    log_internal_failure(command.location, command.name);
    answer = command.internal_failure;
  }
  try {
    reply(std::move(*answer));
  } catch (...) {
    log::error(kTarget, "응답을 보내지 못했습니다", {{"command", command.name}});
  }
}

}  // namespace mireudam::dispatch
