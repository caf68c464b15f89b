// What /proc shows about processes, for tests that check that children are gone or reaped.
#pragma once

#include <sys/types.h>

#include <optional>

namespace mireudam::testing {

// Whether any process other than a zombie is left in the session `sid`.
bool session_alive(pid_t sid);

// The state letter of process `pid` ("R", "S", "Z", …), or nothing when there is no such process.
std::optional<char> process_state(pid_t pid);

}  // namespace mireudam::testing
