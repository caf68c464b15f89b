/*
 * Checks logging from the filter to the file: which records a setting lets through, the exact text
 * of a line, and how the log file is rotated, opened and written during a panic. The current
 * output is shared state: exchange_output installs a new one and returns the one before, so code
 * that swaps it in the test process puts the old one back. The file tests work in a temporary
 * folder, and the panic happens in a forked child, whose swap of the output does not reach the
 * parent.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/env_guard.h"
#include "base/log_capture.h"
#include "base/log_file.h"
#include "base/log_filter.h"
#include "base/panic.h"
#include "support/command_harness.h"

namespace mireudam {
namespace {

using log::Level;

TEST(LogFilterTest, DecidesByLevelAndLongestTarget) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;  // MRD_LOG; none: unset
    Level level;
    const char* target;
    bool allowed;
  };
  // A setting with one bad directive is dropped whole and the default applies: "warn,foo=bogus"
  // still allows info from mireudam, which a plain "warn" would stop. With
  // "mireudam::storage=off,mireudam=trace" both targets cover mireudam::storage::repo, and the
  // longer one decides, so even an error there is refused. If a setting has no bare level, targets
  // it does not name are off.
  const Case kCases[] = {
      {"default: library warning", std::nullopt, Level::kWarn, "gtk", true},
      {"default: library info", std::nullopt, Level::kInfo, "gtk", false},
      {"default: own module info", std::nullopt, Level::kInfo, "mireudam::storage::backup", true},
      {"default: page info", std::nullopt, Level::kInfo, "frontend", true},
      {"default: own debug", std::nullopt, Level::kDebug, "mireudam", false},
      {"bare debug: library debug", "debug", Level::kDebug, "gtk", true},
      {"bare debug: no trace", "debug", Level::kTrace, "mireudam", false},
      {"one bad directive discards all", "warn,foo=bogus", Level::kInfo, "mireudam", true},
      {"one bad directive: library info", "warn,foo=bogus", Level::kInfo, "foo", false},
      {"bare target is not a directive", "debug,mireudam", Level::kDebug, "gtk", false},
      {"empty is the default", "", Level::kInfo, "mireudam", true},
      {"not UTF-8 is the default", std::string("debug,\xFF=info"), Level::kDebug, "gtk", false},
      {"longer wins whatever the order", "mireudam::storage=off,mireudam=trace", Level::kError,
       "mireudam::storage::repo", false},
      {"shorter still covers others", "mireudam::storage=off,mireudam=trace", Level::kTrace,
       "mireudam::paths", true},
      {"no bare level: others off", "mireudam=info", Level::kError, "gtk", false},
      {"letter case of levels", "WARN,mireudam=Debug", Level::kDebug, "mireudam", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log::Filter::from_setting(c.setting).allows(c.level, c.target), c.allowed);
  }
}

TEST(LogLineTest, MatchesTheLayout) {
  log::ScopedCapture capture;
  log::info("mireudam", "미르담 시작", {{"version", "0.8.8"}, {"trial", false}});
  log::warn("mireudam::paths", "줄\n바꿈\r",
            {{"path", std::filesystem::path("/a \"b\"\\c")},
             {"count", -3},
             {"size", 42u},
             {"ratio", 1.5},
             {"tab", "a\tb\x01"}});
  log::error("x", "e");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  // The level is padded on the left to five characters, which is why two spaces stand before INFO:
  // one separates it from the time and one is padding.
  const std::regex start(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO mireudam: 미르담 시작 version="0\.8\.8" trial=false$)");
  EXPECT_TRUE(std::regex_match(lines[0], start)) << lines[0];
  // The first 28 characters are the time, which differs on each run: 10 for the date, 1 for T, 15
  // for the time with microseconds, 1 for Z and 1 space. The expected text is a raw string, so its
  // backslashes are real characters of the line. Line breaks in a message come out escaped, which
  // keeps one record on one line.
  EXPECT_EQ(
      lines[1].substr(28),
      R"( WARN mireudam::paths: 줄\n바꿈\r path="/a \"b\"\\c" count=-3 size=42 ratio=1.5 tab="a\tb\u{1}")");
  EXPECT_EQ(lines[2].substr(28), "ERROR x: e");
}

TEST(LogLineTest, NothingIsWrittenWithoutAnOutput) {
  auto previous = log::exchange_output(nullptr);
  // Without an output even the highest level counts as disabled, and the call after this must
  // simply do nothing.
  EXPECT_FALSE(log::enabled(Level::kError, "mireudam"));
  log::error("mireudam", "어디에도 가지 않음");
  log::exchange_output(previous);
}

class LogFileTest : public ::testing::Test {
 protected:
  std::filesystem::path log_file() const { return dir_.path() / "app.log"; }
  // Writes one line through a freshly opened output, as a start would.
  void start_and_write(const std::string& message) {
    // Rotation has to come before opening. The other way round, the output would hold the very
    // file that is being moved aside.
    base::rotate_log_file(log_file());
    auto output = base::open_log_output(log_file(), log::Filter::default_filter());
    // A failure here returns from this helper only; the calling test goes on to its own checks.
    ASSERT_NE(output, nullptr);
    auto previous = log::exchange_output(output);
    log::info("mireudam", message);
    log::exchange_output(previous);
  }
  testing::TempDir dir_;
};

TEST_F(LogFileTest, RotatesOnlyPastFiveMebibytes) {
  // The limit itself still counts as small enough: a file of exactly that size is kept and the new
  // line is appended, so it ends up larger than the limit.
  testing::write_bytes(log_file(), std::string(base::kLogRotationLimit, 'a'));
  start_and_write("첫째");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "app.log.1"));
  EXPECT_GT(std::filesystem::file_size(log_file()), base::kLogRotationLimit);

  // An older app.log.1 already exists here, so the rotation has to replace it. The size check
  // afterwards shows that the big file took its place, one byte over the limit.
  testing::write_bytes(dir_.path() / "app.log.1", "old generation");
  testing::write_bytes(log_file(), std::string(base::kLogRotationLimit + 1, 'b'));
  start_and_write("둘째");
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "app.log.1"), base::kLogRotationLimit + 1);
  const std::string fresh = testing::read_bytes(log_file());
  EXPECT_EQ(fresh.find('b'), std::string::npos);
  EXPECT_NE(fresh.find(" INFO mireudam: 둘째\n"), std::string::npos);
}

TEST_F(LogFileTest, NoOutputWhenTheFileCannotBeOpened) {
  // The failure must come back as a null output, not as an exception, so that the caller can go on
  // without a log file.
  std::filesystem::create_directories(log_file());  // a folder in the way
  EXPECT_EQ(base::open_log_output(log_file(), log::Filter::default_filter()), nullptr);
}

TEST_F(LogFileTest, PanicLogsOnlyTheLocation) {
  // The forked child shares this test's folder, so the parent can read what it logged.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::filesystem::path logs = dir_.path();
  // The block runs only in the forked child, which then dies, so the parent can learn what was
  // logged only from the file. The expected text is what the GNU C++ runtime prints when an
  // exception ends the program uncaught.
  EXPECT_DEATH(
      {
        log::exchange_output(nullptr);
        base::init_logging(logs);
        panic("학생 이름 비밀");
      },
      "terminate called after throwing");
  const std::string written = testing::read_bytes(log_file());
  EXPECT_NE(written.find("ERROR mireudam: 패닉: 위치 tests/base/log_test.cpp:"), std::string::npos)
      << written;
  // The panic's own text could hold a pupil's name, so the log may carry the source location but
  // not the text.
  EXPECT_EQ(written.find("비밀"), std::string::npos);
}

}  // namespace
}  // namespace mireudam
