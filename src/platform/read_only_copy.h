// Read-only copies of files for other programs to open: a folder of our own that must be a real
// folder (never a link someone planted), the copy made by the kernel from a descriptor opened
// without following links (no whole-file read into memory), dated like the original and left
// read-only, and the look at a copy that decides whether it is still current.
// Thread rule: any thread; each call sees the file system at the moment it runs.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Size and last modification of a file, in nanoseconds since the epoch.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

// The stamp of the regular file at `path` itself; a link, a folder or anything else fails
// (ELOOP, EISDIR, EINVAL), as does a missing path (ENOENT).
Result<FileStamp, OsError> regular_file_stamp(const std::filesystem::path& path);

// Makes the folder `path` with mode 0700 when nothing is there, then checks that it is a real
// folder owned by this user: a link there fails with ELOOP, anything else with ENOTDIR.
Result<void, OsError> ensure_own_folder(const std::filesystem::path& path);

// Copies the regular file `from` (a link there fails with ELOOP) into the new file `to`, which
// must not exist (a link or file there fails with EEXIST and nothing is written through it). The
// copy gets `from`'s modification time and then mode 0400 (a failure of that last step is
// passed over). On failure the new file is removed.
Result<void, OsError> make_read_only_copy(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Gives the owner write permission on the file at `path` again (a link is never followed), then
// removes it. Nothing there is success.
Result<void, OsError> remove_read_only_file(const std::filesystem::path& path);

}  // namespace mireudam::platform
