// Threads with a chosen stack size, for work that needs more stack than the default (building
// the application configuration at start-up), and threads nobody waits for (work a command
// starts after answering). Any thread may call.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for it to end.
// Fails, without running `body`, when the thread cannot be created.
Result<void, OsError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

// Runs `body` on a new thread of its own and returns at once; the thread ends with `body`.
// Fails, without running `body`, when the thread cannot be created.
Result<void, OsError> start_detached_thread(std::function<void()> body);

}  // namespace mireudam::platform
