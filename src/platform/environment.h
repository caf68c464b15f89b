// The process environment and the known folders derived from it. On Linux the folders that the
// program was first laid out with map as follows: local application data is $LOCALAPPDATA when
// set, else $XDG_DATA_HOME, else ~/.local/share; ProgramData is $ProgramData when set, else
// /var/tmp; the system temporary folder is a private per-user folder
// ${TMPDIR:-/tmp}/mireudam-<uid>, created 0700 and checked to be ours before use. An empty variable
// counts as unset. Thread rule: reads the environment afresh on every call; callers must not change
// the environment from another thread meanwhile (tests set it before starting threads).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// The value of the variable `name` as bytes, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Every variable of the process environment as name and value, in the environment's order; an
// entry without '=' is left out.
std::vector<std::pair<std::string, std::string>> environment_entries();

// The local application-data folder, or nothing when neither variable nor home folder is known.
std::optional<std::filesystem::path> local_app_data_folder();

// Where the folder rules read variables from: the process environment, or one handed in (tests).
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::filesystem::path> local_app_data_folder(const VariableLookup& variable);

// The ProgramData folder (never empty on Linux: /var/tmp stands in).
std::filesystem::path program_data_folder();

// The private temporary folder of this user, created when missing. Fails when it cannot be made,
// or when what is there is not a real folder owned by this user and closed to everyone else.
Result<std::filesystem::path, OsError> system_temp_folder();
Result<std::filesystem::path, OsError> system_temp_folder(const VariableLookup& variable);

// The path of the running executable.
Result<std::filesystem::path, OsError> executable_path();

}  // namespace mireudam::platform
