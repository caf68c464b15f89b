/*
 * Checks a log of AI requests kept as one JSON Lines file per month, by comparing raw bytes and
 * parsed entries in temporary folders. Entries go in through append_ai_log_entry, timed by a fake
 * clock, or as hand-made lines where a test needs damaged content. list_ai_log reads a month back,
 * and captured log output shows what was skipped or could not be written.
 */
#include "providers/usage_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

util::FakeClock clock_at(std::int64_t seconds) {
  return util::FakeClock(util::Clock::TimePoint(std::chrono::seconds(seconds)));
}

// Model, stage and replacement counts stay unset, so the first expected line has neither a model
// nor a stage, and a count of 0.
AiLogRequest request() {
  AiLogRequest r;
  r.request_id = "01J0000000000000000000000R";
  r.provider_id = storage::ProviderId::kCodexCli;
  r.section_key = "autonomy";
  r.student_id = "S1";
  r.template_id = "t1";
  r.scope = storage::AiScope::kDraftAllowed;
  r.prompt_hash = "h";
  return r;
}

// `extra` is spliced in right after the status value, so it must bring its own leading comma, as
// in `,"model":"first"`.
std::string line(const std::string& at, const std::string& status = "completed",
                 const std::string& extra = "") {
  return R"({"at":")" + at +
         R"(","requestId":"r","providerId":"clipboard","sectionKey":"s","studentId":"S1",)"
         R"("templateId":"t","scope":"off","promptHash":"h","replacementCount":0,"status":")" +
         status + "\"" + extra + "}";
}

TEST(UsageLog, EntriesGoIntoTheirUtcMonthWithTheFixedKeys) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "data" / "ai-log";
  // At UTC+9 this instant is already 08:30 on 1 April, so a file chosen by local time would be
  // 2026-04.jsonl.
  auto at_end_of_march = clock_at(1774999800);  // 2026-03-31T23:30:00Z
  append_ai_log_entry(folder, at_end_of_march, request(), AiLogStatus::kPrepared, std::nullopt,
                      std::nullopt, std::nullopt);
  EXPECT_EQ(read_file(folder / "2026-03.jsonl"),
            R"({"at":"2026-03-31T23:30:00.000Z","requestId":"01J0000000000000000000000R",)"
            R"("providerId":"codex-cli","sectionKey":"autonomy","studentId":"S1","templateId":"t1",)"
            R"("scope":"draft_allowed","promptHash":"h","replacementCount":0,"status":"prepared"})"
            "\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "2026-03.jsonl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A month without a file is an empty list, not an error. With no month given, the clock's month
  // is listed, here March.
  EXPECT_TRUE(list_ai_log(folder, std::string("2026-04"), at_end_of_march)->empty());
  EXPECT_EQ(list_ai_log(folder, std::nullopt, at_end_of_march)->size(), 1u);

  AiLogRequest full = request();
  full.model = "request-model";
  full.stage = storage::AiStage::kPolish;
  // The sum is 4294967300, five more than 32 bits hold: the count stops at 4294967295, where
  // wrapping would give 4.
  full.replacement_counts = {4294967295u, 5};
  append_ai_log_entry(folder, at_end_of_march, full, AiLogStatus::kFailed, AiErrorCode::kTimeout,
                      1200, std::string("caller-model"));
  auto listed = list_ai_log(folder, std::string("2026-03"), at_end_of_march);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // Both entries carry the same time, so finding the second in front shows that ties put the later
  // line first. Its model is the argument, which wins over the request's.
  EXPECT_EQ(listed->front().model, "caller-model");
  EXPECT_EQ(listed->front().replacement_count, 4294967295u);
  EXPECT_EQ(listed->front().stage, storage::AiStage::kPolish);
  EXPECT_EQ(listed->front().error_code, AiErrorCode::kTimeout);

  for (const char* month : {"2026-00", "2026-13", "2026-3", "2026/03", "2026-03x"}) {
    auto refused = list_ai_log(folder, std::string(month), at_end_of_march);
    ASSERT_FALSE(refused) << month;
    EXPECT_EQ(refused.error(), std::string("월은 YYYY-MM 형식이어야 합니다: ") + month);
  }
  AiLogEntry bad;
  bad.at = "26-03-01";
  EXPECT_EQ(append_ai_log_line(folder, bad).error(),
            "AI 사용 기록의 시각 형식이 올바르지 않습니다: 26-03-01");
}

TEST(UsageLog, ListingSkipsBadLinesAndSortsNewestFirst) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "ai-log";
  const std::string a = line("2026-05-01T00:00:00.000Z", "completed", R"(,"model":"first")");
  const std::string b = line("2026-05-01T00:00:00.000Z", "completed", R"(,"model":"second")");
  const std::string c = line("2026-05-02T00:00:00.000Z", "sent", R"(,"extra":1)");
  const std::string lf = a + "\n\n" + line("2026-05-03T00:00:00.000Z", "lost") + "\n" + b + "\n" +
                         c + "\n" + R"({"at":"2026-05-04T00:00:00.000Z","requestId")";
  write_file(folder / "2026-05.jsonl", lf);
  write_file(folder / "crlf" / "2026-05.jsonl",
             a + "\r\n\r\n" + line("2026-05-03T00:00:00.000Z", "lost") + "\r\n" + b + "\r\n" + c +
                 "\r\n");
  auto clock = clock_at(1777593600);
  log::ScopedCapture log;
  auto listed = list_ai_log(folder, std::string("2026-05"), clock);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ(listed->at(0).at, "2026-05-02T00:00:00.000Z");
  EXPECT_EQ(listed->at(1).model, "second");
  EXPECT_EQ(listed->at(2).model, "first");
  EXPECT_TRUE(log.contains("AI 사용 기록 한 줄을 건너뜀: unknown variant `lost`"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("month=\"2026-05\" line=3")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("line=6"));
  EXPECT_EQ(*list_ai_log(folder / "crlf", std::string("2026-05"), clock), *listed);
  EXPECT_EQ(json::to_compact_text(ai_log_entry_json(listed->at(0))).find("extra"),
            std::string::npos);

  // The 0xFF byte is not valid UTF-8. Unlike a malformed line, which is skipped, it makes the
  // listing of the whole month fail.
  write_file(folder / "2026-06.jsonl", line("2026-06-01T00:00:00.000Z", "sent", ",\"model\":\"x\xFF\""));
  auto foreign = list_ai_log(folder, std::string("2026-06"), clock);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().starts_with("AI 사용 기록을 읽을 수 없습니다: ")) << foreign.error();
  write_file(folder / "2026-07.jsonl", line("2026-07-01T00:00:00.000Z") + "\n");
  std::string without_hash = line("2026-07-02T00:00:00.000Z");
  // 17 is the length of the removed text with its trailing comma, so the line stays valid JSON and
  // lacks just a required key.
  without_hash.replace(without_hash.find(R"("promptHash":"h",)"), 17, "");
  std::ofstream(folder / "2026-07.jsonl", std::ios::app) << without_hash << "\n";
  EXPECT_EQ(list_ai_log(folder, std::string("2026-07"), clock)->size(), 1u);
}

TEST(UsageLog, ConcurrentAppendsLoseNothingAndABlockedFolderOnlyWarns) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "ai-log";
  auto clock = clock_at(1774999800);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        append_ai_log_entry(folder, clock, request(), AiLogStatus::kSent, std::nullopt, 7,
                            std::nullopt);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The capture starts after the appends, so it holds what listing reports: two writes mixed into
  // one line would show as a skipped-line warning and as fewer than 16 × 500 = 8000 entries.
  log::ScopedCapture log;
  auto listed = list_ai_log(folder, std::string("2026-03"), clock);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 8000u);
  EXPECT_TRUE(log.lines().empty());

  // With a regular file as its parent the folder cannot be created. The caller still goes on, and
  // the warning carries the request id.
  write_file(temp.path() / "blocked", "a file where the folder should be");
  append_ai_log_entry(temp.path() / "blocked" / "ai-log", clock, request(), AiLogStatus::kSent,
                      std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(log.contains("AI 사용 기록을 남기지 못했습니다: "));
  EXPECT_TRUE(log.contains("request_id=\"01J0000000000000000000000R\""))
      << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace mireudam::ai
