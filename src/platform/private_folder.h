// Folders private to the user who runs the program: created with mode 0700 and without access
// lists and, before use, checked to be a real folder (no link) owned by this user that no other
// account can enter and whose parent no other account can rearrange. Student data and AI work
// files live in such folders.
//
// On Linux "closed to other accounts" means: no group or other bits, no POSIX access-list entry
// for a named user or group that grants anything, and no default access list (which would hand
// its rights down to everything made inside). The parent must be sticky or closed to writes by
// others, else another account could rename the folder away and put its own in its place. All
// checks after the first look are made on the descriptor of the folder as opened, so a folder
// swapped for a link in between is caught.
// Thread rule: any thread; the checks read the folder's state at the moment of the call.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Creates the one folder `path` with mode 0700 whatever the umask, removes any access list it
// inherited (its parent must exist); callers verify it before use. An existing path is an error
// (EEXIST), so a folder planted by someone else is never taken over.
Result<void, OsError> create_private_folder(const std::filesystem::path& path);

// The same inside an open folder: `name` (one component) made relative to `parent`, so a swap of
// the parent's path cannot redirect it. Gives the new folder opened.
Result<FolderHandle, OsError> create_private_folder_in(const FolderHandle& parent,
                                                       std::string_view name);

enum class PrivateFolderProblem {
  kMissing,         // nothing at the path
  kUnreadable,      // its state could not be read, or it could not be opened
  kLink,            // a symbolic link, whatever it points to
  kNotAFolder,      // a file or something else
  kUncheckable,     // opened, but its state could not be read from the descriptor
  kForeignOwner,    // owned by another account
  kInheritsAcl,     // carries a default access list
  kOpenToEveryone,  // other-bits set
  kOpenToOthers,    // group bits set, or a named access-list entry that grants something
  kAclUnreadable,   // an access-list attribute could not be read
  kParentWritable,  // the parent is writable by others and not sticky
};

struct PrivateFolderError {
  PrivateFolderProblem problem = PrivateFolderProblem::kMissing;
  OsError os;  // for kUnreadable
};

// Checks that `path` is a private folder as described above and gives it opened.
Result<FolderHandle, PrivateFolderError> open_private_folder(const std::filesystem::path& path);

// The same check, the folder closed again.
Result<void, PrivateFolderError> verify_private_folder(const std::filesystem::path& path);

// Closes a folder of our own to other accounts (mode 0700).
Result<void, OsError> restrict_to_owner(const std::filesystem::path& path);

}  // namespace mireudam::platform
