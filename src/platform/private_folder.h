// Folders private to the user who runs the program: created with mode 0700 and, before use,
// checked to be a real folder (no link) owned by this user that no other account can enter.
// Student data and AI work files live in such folders.
// Thread rule: any thread; the checks read the folder's state at the moment of the call.
#pragma once

#include <filesystem>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// Creates the one folder `path` with mode 0700 (its parent must exist). An existing folder is an
// error (EEXIST), so a folder planted by someone else is never taken over.
Result<void, OsError> create_private_folder(const std::filesystem::path& path);

enum class PrivateFolderProblem {
  kMissing,       // nothing at the path
  kUnreadable,    // its state could not be read
  kLink,          // a symbolic link, whatever it points to
  kNotAFolder,    // a file or something else
  kForeignOwner,  // owned by another account
  kOpenToOthers,  // other accounts may read, write or enter it
};

struct PrivateFolderError {
  PrivateFolderProblem problem = PrivateFolderProblem::kMissing;
  OsError os;  // for kUnreadable
};

// Checks that `path` is a real folder owned by this user, closed to every other account.
Result<void, PrivateFolderError> verify_private_folder(const std::filesystem::path& path);

// Closes a folder of our own to other accounts (mode 0700).
Result<void, OsError> restrict_to_owner(const std::filesystem::path& path);

}  // namespace mireudam::platform
