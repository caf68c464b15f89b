// The quarantine of damaged files: <data>/_quarantine/<kind>/ keeps every file that could not
// be read as what it should be, under its own name or, when that is taken, the name followed by
// ".1", ".2" and so on. Damaged files are moved there, never deleted, so a teacher or a helper
// can still recover them. Any thread; callers moving files of one kind serialise themselves.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::storage {

// Moves `file` into <quarantine_dir>/<kind>/ (created with its parents when needed) under the
// first free name and returns the new path. On failure returns the error of the folder creation
// or of the move; the file then stays where it was.
Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind);

}  // namespace mireudam::storage
