// The one command list and the two tables that read it: the registry and the permission table.
#include "dispatch/command_names.h"

#include <gtest/gtest.h>

#include <set>

#include "dispatch/command_registry.h"
#include "commands/all_commands.h"
#include "dispatch/permissions.h"

namespace mireudam {
namespace {

TEST(CommandNamesTest, ListsTheCommandBoundary) {
  auto names = dispatch::command_names();
  EXPECT_EQ(names.size(), 113u);
  // The set drops repeats, so an equal size shows that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 113u);
  for (std::string_view edge : {"ai_run", "ai_usage_check_claude", "draft_restore_version",
                                "upload_chunk", "window_control", "files_pick"}) {
    EXPECT_TRUE(dispatch::is_command_name(edge)) << edge;
  }
  // Near misses: another case, a trailing space, a hyphen for the underscore, nothing at all, and
  // a name in the plugin form. A match has to be exact.
  for (std::string_view other : {"Ai_run", "ai_run ", "ai-run", "", "plugin:window|close"}) {
    EXPECT_FALSE(dispatch::is_command_name(other)) << other;
  }
}

// Checks one direction only: what is registered must be listed and have a permission entry. A
// listed name that nobody registers does not fail here.
TEST(CommandNamesTest, EveryRegisteredCommandIsListed) {
  dispatch::CommandRegistry registry;
  commands::register_all_commands(registry);
  for (std::string_view name : registry.names()) {
    EXPECT_TRUE(dispatch::is_command_name(name)) << name;
    EXPECT_FALSE(dispatch::permission_table().entries(name).empty()) << name << " is unguarded";
  }
}

TEST(PermissionTableTest, MainHoldsEveryListedCommandAndMemoExactlyFour) {
  const std::set<std::string_view> memo{"class_list", "memo_close", "note_save", "student_list"};
  const auto& table = dispatch::permission_table();
  for (std::string_view name : dispatch::command_names()) {
    SCOPED_TRACE(std::string(name));
    // Collects the windows that hold the command: note_save gives main and memo, a command outside
    // the four gives main alone.
    std::set<std::string> windows;
    for (const auto& entry : table.entries(name)) windows.insert(entry.window);
    std::set<std::string> expected{"main"};
    if (memo.count(name)) expected.insert("memo");
    EXPECT_EQ(windows, expected);
    // The set above would hide a window entered twice for one command, so the number of entries is
    // compared as well.
    EXPECT_EQ(table.entries(name).size(), expected.size());
  }
  EXPECT_TRUE(table.entries("plugin:window|close").empty());
}

TEST(PermissionTableTest, NamesPermissionsAfterTheirCommands) {
  // The permission is the command name with "allow-" in front and each underscore turned into a
  // hyphen.
  EXPECT_EQ(dispatch::allow_permission_of("ai_clipboard_paste"), "allow-ai-clipboard-paste");
  EXPECT_EQ(dispatch::allow_permission_of("window_control"), "allow-window-control");
  const auto grants = dispatch::program_grants();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].window, "main");
  // This count has to move together with the one in ListsTheCommandBoundary when a command is
  // added, since main is granted the whole list.
  EXPECT_EQ(grants[0].permissions.size(), 113u);
  EXPECT_EQ(grants[1].window, "memo");
  EXPECT_EQ(grants[1].permissions,
            (std::vector<std::string>{"allow-class-list", "allow-memo-close", "allow-note-save",
                                      "allow-student-list"}));
}

TEST(PermissionTableTest, ChecksOneGrantTable) {
  // A table of its own, to show that the check follows the grants rather than fixed names.
  dispatch::PermissionTable table({{"memo", {"allow-note-save"}}, {"main", {"allow-note-save"}}});
  EXPECT_TRUE(table.check("note_save", "memo", dispatch::PageOrigin::kLocal));
  EXPECT_TRUE(table.check("note_save", "main", dispatch::PageOrigin::kLocal));
  // note_list has no grant in this small table, so even main is refused, and the sentence names
  // the command rather than the window.
  auto refused = table.check("note_list", "main", dispatch::PageOrigin::kLocal);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command note_list not allowed by ACL");
  // The same command and window passed two checks earlier; the foreign origin alone turns the
  // answer into a refusal.
  EXPECT_FALSE(table.check("note_save", "main", dispatch::PageOrigin::kForeign));
}

}  // namespace
}  // namespace mireudam
