// A picture of a folder tree for "nothing changed" checks: every entry under the folder by its
// relative path, with its kind and its bytes (a link by its target, never followed).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace mireudam::testing {

// "file:<bytes>", "folder" or "link:<target>" per relative path; empty for a missing folder.
std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& folder);

}  // namespace mireudam::testing
