// Starting a program detached: it runs in a session of its own, is adopted by the system at once
// (nothing waits for it) and outlives this process, with the inherited environment and standard
// streams. Every other descriptor of ours is close-on-exec, so none passes into it.
//   start_detached_program   an executable file on disk, in a given working folder (the restart)
//   start_program_from_bytes bytes held in memory: they go into an anonymous in-memory file that
//                            only the new process sees, and the program is executed from it, so
//                            what runs is exactly what the caller checked (the installer)
// Thread rule: any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Returns once the program has been executed (or has failed to be): the error is the one of
// the system call that failed (the fork, the working folder, the execution). `arguments` follow
// the executable's own path as argv[0]; an empty `working_folder` keeps ours.
Result<void, OsError> start_detached_program(const std::filesystem::path& executable,
                                             std::span<const std::string> arguments,
                                             const std::filesystem::path& working_folder);

// As above for a program given as bytes; `name` is its argv[0].
Result<void, OsError> start_program_from_bytes(std::string_view program,
                                               std::span<const std::string> arguments,
                                               std::string_view name);

}  // namespace mireudam::platform
