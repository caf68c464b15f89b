// Threads with a chosen stack size, for work that needs more stack than the default (building
// the application configuration at start-up). Any thread may call; the caller waits.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for it to end.
// Fails, without running `body`, when the thread cannot be created.
Result<void, OsError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace mireudam::platform
