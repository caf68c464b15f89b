// The quarantine of damaged files: <data>/_quarantine/<kind>/ keeps every file that could not
// be read as what it should be, under its own name or, when that is taken, the name followed by
// ".1", ".2" and so on. Damaged files are moved there by a rename that never replaces anything,
// never copied or deleted, so a teacher or a helper can still recover them. The move logs
// nothing: each caller words the outcome itself. Any thread; callers moving files of one kind
// serialise themselves.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::storage {

// Moves `file` into <quarantine_dir>/<kind>/ (created with its parents on first use) under the
// first free name and returns the new path. The name is the file's last component as text
// (invalid bytes replaced by U+FFFD), or "unnamed". A candidate whose metadata can be read
// (links followed) is taken; one that only the rename finds taken is skipped as well. On
// failure returns the error of the folder creation or of the move; the file then stays where it
// was.
Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind, platform::FileSystem& files);
Result<std::filesystem::path, platform::OsError> quarantine_file(
    const std::filesystem::path& file, const std::filesystem::path& quarantine_dir,
    std::string_view kind);

}  // namespace mireudam::storage
