/*
 * Checks how the last known usage per provider is kept: UsageStore holds it in memory and mirrors
 * it to one JSON file, which read_known_usage loads again. A reading's checked_at decides whether
 * it may replace the stored one. The store tests share a fixture whose file system can be made to
 * fail, while the converter tests need no store and go straight from provider JSON to the expected
 * windows.
 */
#include "providers/internal/usage_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using storage::ProviderId;

// A missing file comes out as an empty string, just like an empty one, so the comparison with the
// expected text is what fails.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProviderUsage reading(std::string checked_at, std::vector<UsageWindow> windows = {}) {
  return ProviderUsage{std::move(windows), std::nullopt, std::move(checked_at)};
}

// writer_ is built from files_ and sleeper_, so it must stay declared after them. The data folder
// does not exist at first: a test that writes the file itself has to create it, while a save does
// so on its own.
class UsageStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return temp_.path() / "data" / "ai-usage.json"; }
  testing::TempDir temp_;
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  base::AtomicWriter writer_{files_, sleeper_};
};

TEST_F(UsageStoreTest, NewerOrEqualReadingsReplaceOlderOnesAreDropped) {
  UsageStore store(file(), {}, writer_);
  store.save(ProviderId::kClaudeCli, std::string("Max"),
             reading("2026-03-01T00:00:00.000Z", {{300, 12, "2026-03-01T05:00:00.000Z"}}));
  store.save(ProviderId::kCodexCli, std::nullopt, reading("2026-03-01T00:00:00.000Z"));
  // The text is compared byte for byte, key order and the missing final newline included. The
  // second entry has no plan and no windows, and both keys are left out rather than written as
  // null or [].
  const std::string expected =
      "{\n"
      "  \"claude-cli\": {\n"
      "    \"plan\": \"Max\",\n"
      "    \"usage\": {\n"
      "      \"windows\": [\n"
      "        {\n"
      "          \"minutes\": 300,\n"
      "          \"usedPercent\": 12,\n"
      "          \"resetsAt\": \"2026-03-01T05:00:00.000Z\"\n"
      "        }\n"
      "      ],\n"
      "      \"checkedAt\": \"2026-03-01T00:00:00.000Z\"\n"
      "    }\n"
      "  },\n"
      "  \"codex-cli\": {\n"
      "    \"usage\": {\n"
      "      \"checkedAt\": \"2026-03-01T00:00:00.000Z\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(read_file(file()), expected);

  store.save(ProviderId::kClaudeCli, std::nullopt, reading("2026-02-28T00:00:00.000Z"));
  EXPECT_EQ(read_file(file()), expected) << "an older reading writes nothing";

  // Plan and usage are merged separately: a missing plan leaves the stored one, while an empty
  // window list clears the stored windows.
  store.save(ProviderId::kClaudeCli, std::nullopt, reading("2026-03-01T00:00:00.000Z"));
  const KnownUsageMap now = store.snapshot();
  EXPECT_EQ(now.at(ProviderId::kClaudeCli).plan, "Max") << "the stored plan is kept";
  EXPECT_TRUE(now.at(ProviderId::kClaudeCli).usage.windows.empty()) << "an equal time replaces";
  EXPECT_EQ(read_known_usage(file()), now);
}

TEST_F(UsageStoreTest, ABadFileLoadsEmptyAndIsOverwritten) {
  fs::create_directories(file().parent_path());
  // In turn: an unknown provider name, an entry without usage, a fractional percentage and text
  // that is not JSON. One bad part discards the whole file, so the good claude-cli entry of the
  // first text is lost too.
  for (const char* text :
       {R"({"claude-cli":{"usage":{"checkedAt":"t"}},"claude":{"usage":{"checkedAt":"t"}}})",
        R"({"codex-cli":{"plan":"p"}})", R"({"codex-cli":{"usage":{"windows":[{"usedPercent":1.5}],"checkedAt":"t"}}})",
        "not json"}) {
    std::ofstream(file()) << text;
    EXPECT_TRUE(read_known_usage(file()).empty()) << text;
  }
  std::ofstream(file()) << R"({"codex-cli":{"usage":{"checkedAt":"t","x":1},"y":2}})";
  EXPECT_EQ(read_known_usage(file()).size(), 1u) << "unknown keys inside entries are ignored";
  std::ofstream(file()) << R"({"claude":{"usage":{"checkedAt":"t"}}})";
  // The unknown name makes the load come out empty, so the save rewrites the file with the new
  // reading alone and "claude" is gone.
  UsageStore store(file(), read_known_usage(file()), writer_);
  store.save(ProviderId::kGeminiApi, std::nullopt, reading("t2"));
  EXPECT_EQ(read_file(file()), "{\n  \"gemini-api\": {\n    \"usage\": {\n      \"checkedAt\": \"t2\"\n    }\n  }\n}");
}

TEST_F(UsageStoreTest, ConcurrentSavesEndWithTheNewestAndAFailedWriteOnlyWarns) {
  UsageStore store(file(), {}, writer_);
  std::vector<int> order(20);
  for (int i = 0; i < 20; ++i) order[i] = i;
  // The fixed seed repeats the same start order from run to run, but the threads may still save in
  // another one. Whatever the order, second 19 has to win.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::thread> threads;
  for (const int i : order) {
    threads.emplace_back([&store, i] {
      store.save(ProviderId::kCodexCli, std::nullopt,
                 reading(fmt::format("2026-03-01T00:00:{:02}.000Z", i)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(store.snapshot().at(ProviderId::kCodexCli).usage.checked_at, "2026-03-01T00:00:19.000Z");
  EXPECT_EQ(read_known_usage(file()), store.snapshot());
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));

  // Failing every rename leaves a retry no chance to succeed. The save then only warns, and memory
  // still takes the new reading, so the snapshot is ahead of the file.
  files_.inject_failure(platform::FaultInjectingFileSystem::Operation::kRename, ENOSPC,
                        platform::FaultInjectingFileSystem::kEveryTime);
  log::ScopedCapture log;
  store.save(ProviderId::kCodexCli, std::nullopt, reading("2026-03-02T00:00:00.000Z"));
  EXPECT_TRUE(log.contains("사용량을 저장하지 못했습니다: 저장하지 못했습니다(ai-usage.json): "))
      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(store.snapshot().at(ProviderId::kCodexCli).usage.checked_at, "2026-03-02T00:00:00.000Z");
}

// A percentage that is negative or not a number refuses the whole window, while a bad duration or
// reset time drops just that field. Percentages round to the nearest whole number, 12.5 to 13 and
// 12.4 to 12, and stop at 4294967295, as 5e9 shows. A duration of 300.5 is dropped, not rounded,
// and a reset time loses its fraction: 1900000000.7 gives second 40.000.
TEST(UsageConverters, CodexWindows) {
  struct Row {
    const char* json;
    std::optional<UsageWindow> window;
  };
  const std::vector<Row> rows = {
      {R"({"usedPercent":12.5})", UsageWindow{std::nullopt, 13, std::nullopt}},
      {R"({"usedPercent":12.4})", UsageWindow{std::nullopt, 12, std::nullopt}},
      {R"({"usedPercent":-0.0})", UsageWindow{std::nullopt, 0, std::nullopt}},
      {R"({"usedPercent":-1})", std::nullopt},
      {R"({"usedPercent":"5"})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"usedPercent":5e9})", UsageWindow{std::nullopt, 4294967295u, std::nullopt}},
      {R"({"usedPercent":1,"windowDurationMins":300})", UsageWindow{300, 1, std::nullopt}},
      {R"({"usedPercent":1,"windowDurationMins":300.5})", UsageWindow{std::nullopt, 1, std::nullopt}},
      {R"({"usedPercent":1,"windowDurationMins":-5})", UsageWindow{std::nullopt, 1, std::nullopt}},
      {R"({"usedPercent":1,"resetsAt":"soon"})", UsageWindow{std::nullopt, 1, std::nullopt}},
      {R"({"usedPercent":1,"resetsAt":1900000000.7})",
       UsageWindow{std::nullopt, 1, "2030-03-17T17:46:40.000Z"}},
      {R"({"usedPercent":1,"resetsAt":18446744073709551615})", UsageWindow{std::nullopt, 1, std::nullopt}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(codex_usage_window(nlohmann::json::parse(row.json)), row.window) << row.json;
  }
}

// Utilization is a fraction, so 0.125 becomes 12.5 and rounds to 13 percent. The names give the
// minutes, 5 × 60 = 300 and 7 × 24 × 60 = 10080; an unknown name has none and sorts last. Entries
// that are no object or are negative are left out.
TEST(UsageConverters, ClaudeWindowsInMinutesOrder) {
  const auto event = nlohmann::json::parse(R"({"rate_limit_info":{"unifiedWindows":{
      "zz_other":{"utilization":0.5},"seven_day_opus":{"utilization":0.2},
      "five_hour":{"utilization":0.125,"resetsAt":1900000000},"seven_day":{"utilization":1},
      "broken":3,"negative":{"utilization":-0.1}}}})");
  auto usage = claude_usage_windows(event, "t");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->windows,
            (std::vector<UsageWindow>{{300, 13, "2030-03-17T17:46:40.000Z"},
                                      {10080, 100, std::nullopt},
                                      {10080, 20, std::nullopt},
                                      {std::nullopt, 50, std::nullopt}}));
  EXPECT_EQ(usage->checked_at, "t");
  // With no window to report, or with rate_limit_info of the wrong type, there is no usage at all
  // rather than one with an empty list.
  EXPECT_FALSE(claude_usage_windows(nlohmann::json::parse(R"({"rate_limit_info":{"unifiedWindows":{}}})"), "t"));
  EXPECT_FALSE(claude_usage_windows(nlohmann::json::parse(R"({"rate_limit_info":[1]})"), "t"));
}

}  // namespace
}  // namespace mireudam::ai
