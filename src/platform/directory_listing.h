// Listing a folder: each entry's name as the file system holds it (bytes, not necessarily valid
// UTF-8), its path, and what kind of thing it is, links followed. The order is the file system's
// own. A folder can also be listed while it is held open, for reading many of its files by name
// (read_file_in, file_access.h) without a path for each. Thread rule: thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

enum class EntryKind {
  kRegularFile,  // a regular file, or a link that leads to one
  kOther,        // a folder, a device, a link to a folder, ...
  kUnknown,      // the kind could not be determined (a dangling link, say)
};

struct DirectoryEntry {
  std::string name;  // the raw name
  std::filesystem::path path;
  EntryKind kind = EntryKind::kUnknown;
};

// The entries of `folder` without "." and "..". Fails with the OS error when the listing cannot
// start (missing folder, no permission, not a folder); an entry the listing cannot report is
// left out.
Result<std::vector<DirectoryEntry>, OsError> list_directory(const std::filesystem::path& folder);

// One entry of an open folder: its raw name and its kind.
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kUnknown;
};

// A folder held open, with its entries as list_directory would give them (no paths).
struct ListedFolder {
  FolderHandle handle;
  std::vector<FolderEntry> entries;
};

// Opens `folder` and lists it; fails as list_directory does.
Result<ListedFolder, OsError> open_and_list_folder(const std::filesystem::path& folder);

}  // namespace mireudam::platform
