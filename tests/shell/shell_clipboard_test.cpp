// The clipboard and the browser opener the headless shells hand to the AI side.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/clipboard.h"
#include "shell/headless_bridge_shell.h"
#include "shell/headless_shell.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::shell {
namespace {

// A shell without a clipboard still returns a backend object; it is the read and the write that
// fail, both with the same error. A failed ASSERT here ends only this helper, not the calling
// test.
void expect_no_clipboard(platform::ClipboardBackend* clipboard) {
  ASSERT_NE(clipboard, nullptr);
  auto written = clipboard->write_text("학생A의 글");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::kClipboardUnsupported);
  auto read = clipboard->read_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::kClipboardUnsupported);
}

// Both variables are overridden first, so values from the developer's own environment cannot reach
// the shell built after them.
TEST(HeadlessShellClipboard, TheBridgeShellWithoutItsSeamsHasNoClipboardAndNoBrowser) {
  testing::ScopedEnv no_clipboard(kClipboardFileVariable, std::nullopt);
  testing::ScopedEnv no_urls(kOpenedUrlsVariable, std::nullopt);
  HeadlessBridgeShell bridge;
  expect_no_clipboard(bridge.clipboard());
  EXPECT_FALSE(bridge.browser_opener());
}

// Both variables name usable paths here, so the missing clipboard and opener come from the type of
// shell and not from an absent setting.
TEST(HeadlessShellClipboard, ThePlainShellIgnoresTheBridgeSeams) {
  testing::TempDir dir;
  testing::ScopedEnv clipboard(kClipboardFileVariable, (dir.path() / "clipboard.txt").string());
  testing::ScopedEnv urls(kOpenedUrlsVariable, (dir.path() / "opened.txt").string());
  HeadlessShell plain;
  expect_no_clipboard(plain.clipboard());
  EXPECT_FALSE(plain.browser_opener());
}

}  // namespace
}  // namespace mireudam::shell
