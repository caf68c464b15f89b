// Folder links and folder swaps for installed tools: a symbolic link that is re-pointed by a
// rename, so the link never vanishes while it changes, and renames that either refuse to replace
// what is there or replace it in one step.
// Thread rule: thread-safe; each call sees the file system at the moment it runs.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Makes `link` a symbolic link to `target` made absolute (it need not exist): the link is
// written beside `link` as "<name>.tmp.<pid>" and renamed over it, so an existing link is
// replaced in one step. `link` must be missing or a link (a folder there gives EISDIR); an empty
// target gives EINVAL.
Result<void, OsError> set_junction(const std::filesystem::path& link,
                                   const std::filesystem::path& target);

// The target of `path` when it is itself a symbolic link, else nothing; errors count as nothing.
std::optional<std::filesystem::path> read_link_target(const std::filesystem::path& path);

// Renames `from` to `to`, failing with EEXIST when something is at `to` already.
Result<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                        const std::filesystem::path& to);

// Renames `from` to `to`, replacing a file or link at `to` in one step.
Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

}  // namespace mireudam::platform
