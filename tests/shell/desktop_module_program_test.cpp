// The real program and its desktop module: a headless start maps none of the desktop libraries
// and runs without the module; a desktop start whose module is missing or broken ends with the
// module's sentence instead of running on without windows. Each test runs a link of the program
// in a folder of its own, where the module beside it is whatever the test puts there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/headless_program.h"

namespace mireudam::shell {
namespace {

namespace fs = std::filesystem;

// The shared libraries of the desktop stack that the process `pid` has mapped.
std::vector<std::string> desktop_libraries_of(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string name = fs::path(line.substr(slash)).filename().string();
    for (const char* desktop : {"libgtk", "libgdk-", "libwebkit", "libjavascriptcore",
                                "appindicator", "libkeybinder", "mireudam_desktop"}) {
      if (name.starts_with(desktop)) found.push_back(name);
    }
  }
  return found;
}

class DesktopModuleProgramTest : public ::testing::Test {
 protected:
  DesktopModuleProgramTest() {
    fs::create_directories(folder());
    // A hard link keeps the copy cheap; another file system needs a real copy.
    std::error_code linked;
    fs::create_hard_link(MIREUDAM_EXECUTABLE, program(), linked);
    if (linked) fs::copy_file(MIREUDAM_EXECUTABLE, program());
  }
  ~DesktopModuleProgramTest() override { testing::kill_programs_of(tokens_file()); }

  fs::path folder() const { return dir_.path() / "program"; }
  fs::path program() const { return folder() / "mireudam"; }
  fs::path module() const { return folder() / "mireudam_desktop.so"; }
  fs::path local() const { return dir_.path() / "local"; }
  fs::path tokens_file() const { return dir_.path() / "bridge.json"; }

  // The program started as on a desktop (a display named, no headless request); its standard
  // error goes to stderr.txt.
  pid_t start_on_a_display() {
    return testing::start_program(program(), {},
                                  {"LOCALAPPDATA=" + local().string(),
                                   "TMPDIR=" + dir_.path().string(),
                                   "HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin",
                                   "DISPLAY=:7913"},
                                  dir_.path() / "stderr.txt");
  }

  testing::TempDir dir_;
};

TEST_F(DesktopModuleProgramTest, HeadlessStartMapsNoDesktopLibraryAndNeedsNoModule) {
  const pid_t pid = testing::start_headless_program(
      {program(), dir_.path(), local(), tokens_file(), {}, {"DISPLAY=:7913"}});
  const nlohmann::json tokens = testing::wait_for_tokens(tokens_file());
  auto classes = testing::invoke_program(tokens, "main", "class_list");
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes->status, 200);
  EXPECT_EQ(classes->body, "[]");
  EXPECT_EQ(desktop_libraries_of(pid), std::vector<std::string>());
  auto quit = testing::invoke_program(tokens, "main", "window_control",
                                      R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(testing::wait_program_exit(pid), 0);
}

// The module is loaded before anything else: one that is missing or no module ends the start
// before the data folder is touched. (The program's own module is loaded by the desktop windows
// test, on a display of its own: once loaded, the shell claims the account's one desktop
// instance, which a test here must not take from a program running beside it.)
TEST_F(DesktopModuleProgramTest, DesktopStartWithoutAFittingModuleEndsWith101BeforeTheData) {
#ifndef MIREUDAM_DESKTOP_MODULE
  GTEST_SKIP() << "built without the desktop shell";
#endif
  struct Case {
    const char* name;
    const char* module_bytes;  // null: no module file
  };
  const Case kCases[] = {
      {"missing", nullptr},
      {"not a module", "this is no shared object\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(module());
    if (c.module_bytes != nullptr) std::ofstream(module()) << c.module_bytes;
    EXPECT_EQ(testing::wait_program_exit(start_on_a_display()), 101);
    const std::string errors = testing::read_bytes(dir_.path() / "stderr.txt");
    EXPECT_NE(errors.find("데스크톱 창 모듈을 불러오지 못했습니다(" + module().string() + "): "),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(local())) << "the start went on to the data folder";
  }
}

}  // namespace
}  // namespace mireudam::shell
