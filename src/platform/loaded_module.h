// Code loaded into the running program from a shared module at run time. Every symbol the module
// needs is bound at load, so a module that does not fit this program fails here and not at its
// first call. A loaded module stays for the rest of the process, since what it made may be used
// until the end. Thread rule: thread-safe (the system's loader serialises).
#pragma once

#include <filesystem>

#include "util/result.h"

namespace mireudam::platform {

// The address of `symbol` in the module at `path`, loading the module first. Fails with the
// loader's own text (no such file, not a module, a symbol it needs that is not there, no such
// entry in it).
Result<void*> load_module_symbol(const std::filesystem::path& path, const char* symbol);

}  // namespace mireudam::platform
