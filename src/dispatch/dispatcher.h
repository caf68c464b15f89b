// The dispatcher: the one door through which the page reaches the core. The bridge hands it each
// call; it checks the permission table (window label and page origin), matches the name among
// the registered commands and starts the command on its pool, then returns at once. The reply
// channel is called exactly once per call: at once for a refused or unknown name, otherwise from
// the pool thread when the wrapper is done, also when the body threw.
//
// Thread-safe: dispatch() may be called from any thread, concurrently. The application state
// must outlive the dispatcher; destruction waits for every started command to answer.
#pragma once

#include <cstddef>
#include <functional>

#include "dispatch/command_call.h"
#include "dispatch/command_registry.h"
#include "dispatch/permissions.h"
#include "dispatch/worker_pool.h"

namespace mireudam::dispatch {

using ReplyChannel = std::function<void(CommandReply)>;

enum class DispatchOutcome {
  kStarted,   // the command runs on its pool and will answer
  kRefused,   // answered "Command {} not allowed by ACL", a reply marked refused
  kNotFound,  // answered "Command {} not found": a listed name no area has added
};

struct PoolSizes {
  std::size_t fast_threads = 4;
  std::size_t long_max_threads = 64;  // grows on demand up to this
  std::size_t blocking_max_threads = 8;
  std::size_t office_max_threads = 2;
};

class Dispatcher {
 public:
  // `environment` is null when start-up failed: the commands then answer the state-not-managed
  // error.
  Dispatcher(CommandRegistry registry, CommandEnvironment* environment,
             const dispatch::PermissionTable& permissions = dispatch::permission_table(),
             PoolSizes sizes = {});
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Never blocks and never runs a command body on the calling thread.
  DispatchOutcome dispatch(CommandCall call, ReplyChannel reply);

  const CommandRegistry& registry() const { return registry_; }

 private:
  WorkerPool& pool_for(Pool pool);
  void run(const RegisteredCommand& command, const CommandCall& call, const ReplyChannel& reply);

  // Fixed after construction
  const CommandRegistry registry_;
  const dispatch::PermissionTable& permissions_;
  CommandEnvironment* const environment_;
  // Declared so that Fast and Long finish first: their bodies may still hand work to Blocking.
  WorkerPool office_;
  WorkerPool blocking_;
  WorkerPool long_;
  WorkerPool fast_;
  const TaskPoster poster_;  // posts to the pools above
};

}  // namespace mireudam::dispatch
