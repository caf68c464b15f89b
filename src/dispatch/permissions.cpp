/*
 * Decides which window may call which command. The grants, listed per window, are turned once into
 * a list of windows per command, so a check scans only the windows granted that command. What no
 * grant names is refused.
 */
#include "dispatch/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "dispatch/command_names.h"

namespace mireudam::dispatch {

std::string allow_permission_of(std::string_view command) {
  std::string id = "allow-";
  id.append(command);
  // Starts after the six bytes of "allow-", so note_save becomes allow-note-save.
  std::replace(id.begin() + 6, id.end(), '_', '-');
  return id;
}

PermissionTable::PermissionTable(const std::vector<WindowGrant>& grants)
    : entries_(dispatch::kCommandCount) {
  const auto names = dispatch::command_names();
  std::vector<std::string> allow_ids;
  allow_ids.reserve(names.size());
  for (std::string_view name : names) allow_ids.push_back(allow_permission_of(name));

  for (const WindowGrant& grant : grants) {
    for (const std::string& permission : grant.permissions) {
      // allow_ids keeps the order of command_names(), so the position found is the command's
      // index; entries() relies on command_index() giving the same one.
      auto found = std::find(allow_ids.begin(), allow_ids.end(), permission);
      assert(found != allow_ids.end() && "grant names an unknown permission");
      // Where asserts are compiled out, an unknown permission grants nothing.
      if (found == allow_ids.end()) continue;
      auto index = static_cast<std::size_t>(found - allow_ids.begin());
      entries_[index].push_back(PermissionEntry{grant.window});
    }
  }
}

std::span<const PermissionEntry> PermissionTable::entries(std::string_view command) const {
  auto index = dispatch::command_index(command);
  if (!index) return {};
  return entries_[*index];
}

Result<void> PermissionTable::check(std::string_view command, std::string_view window,
                                    PageOrigin origin) const {
  // A page of another origin is refused whatever its window label.
  if (origin == PageOrigin::kLocal) {
    for (const PermissionEntry& entry : entries(command)) {
      if (entry.window == window) return {};
    }
  }
  return fail(fmt::format("Command {} not allowed by ACL", command));
}

std::vector<WindowGrant> program_grants() {
  WindowGrant main{"main", {}};
  // The main window gets every listed command, so a name added to the list is open to it at once.
  for (std::string_view name : dispatch::command_names()) {
    main.permissions.push_back(allow_permission_of(name));
  }
  WindowGrant memo{
      "memo", {"allow-class-list", "allow-memo-close", "allow-note-save", "allow-student-list"}};
  return {std::move(main), std::move(memo)};
}

const PermissionTable& permission_table() {
  static const PermissionTable table(program_grants());
  return table;
}

}  // namespace mireudam::dispatch
