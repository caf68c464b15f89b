// Removing whole entries of a folder and looking at an entry itself: what the start-up sweeps
// need (left-over AI runs, uploads, old opened copies). Links are never followed: a link is
// looked at and removed as itself, never what it points to.
// Thread rule: thread-safe; each call sees the file system at the moment it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Removes what is at `path`: a file or a link itself, a folder with everything inside it.
// Nothing at the path is success. The walk goes by descriptors (openat/unlinkat), each folder
// opened without following links, so a folder swapped for a link mid-walk is removed as the
// link; it never crosses onto another file system (EXDEV). Fails with the OS error of the first
// thing that could not be removed; the rest is still tried, and whatever was removed stays removed.
Result<void, OsError> remove_tree(const std::filesystem::path& path);

// Removes the folder `path` only when it is empty; fails with the OS error otherwise (a folder
// that still holds something gives ENOTEMPTY and stays).
Result<void, OsError> remove_empty_folder(const std::filesystem::path& path);

// The same for the entry `name` (one component) of the open folder `folder`.
Result<void, OsError> remove_entry_in(const FolderHandle& folder, std::string_view name);

// Whether `path` is a folder itself (a link to a folder is not).
bool is_real_folder(const std::filesystem::path& path);

// What is at `path` itself, never followed: a real folder, a symbolic link, anything else.
enum class EntryType { kFolder, kLink, kOther };
// Fails with the OS error of lstat (ENOENT when nothing is there).
Result<EntryType, OsError> entry_type(const std::filesystem::path& path);

// Removes the link at `path` itself (never what it points to).
Result<void, OsError> remove_link(const std::filesystem::path& path);

// When what is at `path` (the link itself, for a link) was last modified.
Result<std::chrono::system_clock::time_point, OsError> modification_time(
    const std::filesystem::path& path);

}  // namespace mireudam::platform
