// log_frontend through the real dispatcher: the page's lines in the program's log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/log_capture.h"
#include "support/command_harness.h"
#include "text/utf8.h"

namespace mireudam::commands {
namespace {

// Both fields sit one level down, under the argument named `entry`, because the command takes a
// single object argument.
nlohmann::json entry(const std::string& level, const std::string& message) {
  return {{"entry", {{"level", level}, {"message", message}}}};
}

TEST(LogFrontendTest, WritesOneCutLineUnderFrontendAtItsLevel) {
  testing::CommandHarness harness;
  // The four-byte emoji followed by three-byte Hangul sets characters apart from bytes. One
  // character plus 625 groups of four gives 2,501, so the 2,000 limit must cut, and a cut counted
  // in bytes or UTF-16 units would end elsewhere.
  std::string message = "😀";
  while (text::count_chars(message) < 2500) message += "가나다라";
  {
    // Each block opens its own capture, so the line count covers only the calls made inside it.
    log::ScopedCapture capture;
    auto reply = harness.invoke("main", "log_frontend", entry("warn", message));
    ASSERT_TRUE(reply.ok()) << reply.json();
    EXPECT_EQ(reply.json(), "null");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = std::string(text::truncate_chars(message, 2000));
    EXPECT_EQ(text::count_chars(expected), 2000u);
    ASSERT_TRUE(lines[0].ends_with("WARN frontend: " + expected)) << lines[0].substr(0, 80);
  }
  {
    log::ScopedCapture capture;
    // The message holds a newline and then text shaped like a log record. The newline has to come
    // out as a backslash and an n, or the page could forge a second record.
    ASSERT_TRUE(harness
                    .invoke("main", "log_frontend",
                            entry("error", "a\n2025-01-01T00:00:00Z ERROR mireudam: 가짜"))
                    .ok());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("frontend: a\\n2025-01-01T00:00:00Z ERROR mireudam: 가짜"),
              std::string::npos)
        << lines[0];
  }
  {
    // With `frontend=info` the debug entry is still accepted with an ok reply, but no line is
    // written for it.
    log::ScopedCapture default_filter("warn,mireudam=info,frontend=info");
    ASSERT_TRUE(harness.invoke("main", "log_frontend", entry("debug", "자세히")).ok());
    ASSERT_TRUE(harness.invoke("main", "log_frontend", entry("info", "알림")).ok());
    EXPECT_FALSE(default_filter.contains("자세히"));
    EXPECT_TRUE(default_filter.contains("INFO frontend: 알림"));
  }
  {
    log::ScopedCapture debug_filter("frontend=debug");
    ASSERT_TRUE(harness.invoke("main", "log_frontend", entry("debug", "자세히")).ok());
    EXPECT_TRUE(debug_filter.contains("DEBUG frontend: 자세히"));
  }
  // Level names are matched exactly, so even uppercase `INFO` is refused. The trace filter would
  // let a line of either level through, so a missing message means it was not written, rather than
  // filtered out.
  for (const std::string level : {"verbose", "INFO"}) {
    log::ScopedCapture capture("frontend=trace");
    auto refused = harness.invoke("main", "log_frontend", entry(level, "안 씀"));
    EXPECT_FALSE(refused.ok()) << level;
    EXPECT_FALSE(capture.contains("안 씀"));
  }
}

}  // namespace
}  // namespace mireudam::commands
