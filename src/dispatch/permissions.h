// The permission table: which window may call which command of the command boundary. Built once
// from the program's two window grants and never changed; every call from a page is checked
// against it before the dispatcher matches the name. Immutable after construction; safe from any
// thread.
//
// Each command has one allow permission, "allow-" + its name with "_" turned into "-"
// ("allow-note-save"). A grant names a window label and the allow permissions it holds; a command
// is admitted from a window when some grant for that window holds its permission and the call
// comes from the program's own pages. No grant names a deny permission and none carries a scope.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::dispatch {

// Where the calling page was loaded from, as the bridge established it. Only the program's own
// pages are admitted; anything the bridge cannot vouch for is foreign.
enum class PageOrigin { kForeign, kLocal };

// One admission of a command: the window label it applies to. The labels are exact ("main"
// matches only "main"); the grants use no wildcards.
struct PermissionEntry {
  std::string window;
};

struct WindowGrant {
  std::string window;
  std::vector<std::string> permissions;  // "allow-class-list", ...
};

// "allow-ai-clipboard-paste" for "ai_clipboard_paste".
std::string allow_permission_of(std::string_view command);

class PermissionTable {
 public:
  // Resolves the grants against the command list. A permission that names no command is a
  // programming error.
  explicit PermissionTable(const std::vector<WindowGrant>& grants);

  // The entries of one command, one per grant that admits it; empty for any other name.
  std::span<const PermissionEntry> entries(std::string_view command) const;

  // Succeeds when `window`, on a local page, may call `command`. Otherwise fails with
  // "Command {} not allowed by ACL" naming the command as sent; a name outside the command list
  // is refused the same way.
  Result<void> check(std::string_view command, std::string_view window, PageOrigin origin) const;

 private:
  // Fixed after construction: indexed like dispatch::command_names().
  std::vector<std::vector<PermissionEntry>> entries_;
};

// The program's grants: "main" holds every command's allow permission, "memo" only those of
// class_list, memo_close, note_save and student_list.
std::vector<WindowGrant> program_grants();

// The table resolved from program_grants(), built on first use.
const PermissionTable& permission_table();

}  // namespace mireudam::dispatch
