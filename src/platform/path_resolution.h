// Making a path absolute against the process's working folder, without touching the file system
// otherwise (links are not resolved). Thread rule: any thread.
#pragma once

#include <filesystem>

namespace mireudam::platform {

// `path` itself when absolute, else joined onto the working folder; `path` unchanged when the
// working folder cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace mireudam::platform
