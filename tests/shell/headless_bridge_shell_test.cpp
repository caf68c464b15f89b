// The headless bridge shell's run: the bridge answers from the moment the tokens file is written,
// before the loop has started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "shell/headless_bridge_shell.h"
#include "shell/internal/bridge.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::shell {
namespace {

// A page that quits right after the program started (the tokens file is there, the loop not
// yet) ends the program; the quit was once dropped and the program ran on.
TEST(HeadlessBridgeShell, AQuitAskedBeforeTheLoopRunsEndsTheRun) {
  testing::TempDir dir;
  testing::ScopedEnv tokens(kTokensFileVariable, (dir.path() / "bridge.json").string());
  testing::ScopedEnv no_clipboard(kClipboardFileVariable, std::nullopt);
  HeadlessBridgeShell shell;
  shell.set_setup_step([](AppHandle&) {});  // the program always gives one
  shell.desktop().quit();
  auto ran = std::async(std::launch::async, [&shell] { return shell.run({}); });
  if (ran.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fputs("the headless run did not end after a quit\n", stderr);
    std::abort();  // the run holds the shell: nothing else can end it
  }
  auto code = ran.get();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace mireudam::shell
