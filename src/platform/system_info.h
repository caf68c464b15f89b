// Facts about the computer the program runs on. Thread-safe.
#pragma once

#include <string>

namespace mireudam::platform {

// The hardware name the kernel reports (uname's machine: "x86_64", "aarch64"); empty when it
// cannot be read.
std::string machine_name();

// The id of this process (names of temporary entries that must not collide between processes).
long process_id();

}  // namespace mireudam::platform
