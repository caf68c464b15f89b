// The folder operations of the tool installs that never take over or destroy a folder the
// program did not make: links created only where nothing (or an empty folder) is and re-pointed
// only when they already lead into the program's own tree; a folder swap that keeps the old
// folder until the new one is in place; the removal of an interrupted install's left-overs; and
// the teacher's login PATH, extended once through ~/.profile.
// Thread rule: no locks of their own; callers serialise work on the same folders (the install
// lock).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "providers/launch_policy.h"
#include "util/result.h"

namespace mireudam::ai::setup {

// A link target as compared: lexically normalised, trailing "/" removed. Linux names are
// case-sensitive, so nothing is folded.
std::string normalize_link_target(const std::filesystem::path& target);

// A PATH entry as compared: trimmed, surrounding double quotes removed, trimmed again, trailing
// "/" removed.
std::string normalize_path_entry(std::string_view entry);

// Makes `link` lead to `target`. A missing link is created (its parent must exist), an empty
// real folder is replaced by the link, and an existing link is re-pointed only when it leads
// below `managed_root`. Failure texts: "{link}: 폴더나 파일이 이미 있어 바꾸지 않습니다",
// "{link}: 다른 프로그램이 만든 연결이라 바꾸지 않습니다", "{link}: {system error}".
Result<void, std::string> ensure_junction(const std::filesystem::path& link,
                                          const std::filesystem::path& target,
                                          const std::filesystem::path& managed_root);

// Moves the folder `staged` to `destination`. An existing destination is set aside as
// ".old.<name>.<pid>" until the new one is in place, restored when that fails, removed after.
// Failure texts: "{destination}: 쓰는 중이라 바꾸지 못했습니다 ({error})" (nothing moved) and
// "{destination}: {error}" (the old folder back in place).
Result<void, std::string> replace_folder(const std::filesystem::path& staged,
                                         const std::filesystem::path& destination);

// Removes every entry of `folder` whose name begins with ".staging." or ".old." (links as
// themselves). Never fails; what cannot be listed or removed stays.
void sweep_install_leftovers(const std::filesystem::path& folder);

// The PATH text with `folder` in front, or nothing when the folder is already on it.
std::optional<std::string> merge_user_path(std::string_view current, std::string_view folder);

// Puts `folder` on the teacher's login PATH: nothing when the program's own PATH has it already
// or ~/.profile holds our line for it; otherwise two lines appended to ~/.profile (created 0600,
// appended through a link, never rewritten). Fails with "{profile}: {system error}" or
// "홈 폴더를 알 수 없습니다".
Result<void, std::string> add_to_user_path(const EnvironmentSource& environment,
                                           const std::filesystem::path& folder);

// The two profile lines for `folder`, the folder single-quoted so no character is interpreted.
std::string profile_path_lines(const std::filesystem::path& folder);

}  // namespace mireudam::ai::setup
