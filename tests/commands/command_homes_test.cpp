// Where each command is registered. The rule: a command named "<prefix>_<rest>" is added from
// src/commands/<prefix>.cpp, the prefix being everything before the first "_" of its name
// (window_control from window.cpp, files_pick from files.cpp, file_list from file.cpp,
// save_text_file from save.cpp). The place is the one the registry records for each command.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/all_commands.h"
#include "dispatch/command_registry.h"

namespace mireudam {
namespace {

// "src/commands/note.cpp:41:3" -> "src/commands/note.cpp"; the compiler may also give the
// path from the root of the file system.
std::string file_of(std::string_view location) {
  const std::size_t column = location.rfind(':');
  const std::size_t line = location.rfind(':', column - 1);
  std::string_view file = location.substr(0, line);
  if (const std::size_t at = file.rfind("/src/"); at != std::string_view::npos) {
    file.remove_prefix(at + 1);
  }
  return std::string(file);
}

TEST(CommandHomesTest, EachCommandIsRegisteredFromTheFileOfItsPrefix) {
  dispatch::CommandRegistry registry;
  commands::register_all_commands(registry);
  ASSERT_FALSE(registry.names().empty());
  for (std::string_view name : registry.names()) {
    SCOPED_TRACE(std::string(name));
    const std::string_view prefix = name.substr(0, name.find('_'));
    EXPECT_EQ(file_of(registry.find(name)->location),
              "src/commands/" + std::string(prefix) + ".cpp");
  }
}

TEST(CommandHomesTest, TheUpdateCommandsAreRegisteredWithEveryOtherArea) {
  dispatch::CommandRegistry registry;
  commands::register_all_commands(registry);
  for (std::string_view name : {"update_check", "update_status", "update_install"}) {
    EXPECT_NE(registry.find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace mireudam
