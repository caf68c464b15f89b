// Starting a program from bytes held in memory: the bytes go into an anonymous in-memory file
// that only the new process sees, and the program is executed from it, so what runs is exactly
// what the caller checked (no file on disk can be swapped in between). The program runs detached
// in its own session and outlives this process.
// Thread rule: any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Returns once the program has been executed (or has failed to be): the error is the one of
// the system call that failed (the in-memory file, the fork, the execution).
Result<void, OsError> start_program_from_bytes(std::string_view program,
                                               std::span<const std::string> arguments,
                                               std::string_view name);

}  // namespace mireudam::platform
