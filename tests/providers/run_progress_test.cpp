/*
 * Checks that the progress ticker reports at once, repeats, and stops when it goes out of scope,
 * and that a refused launch setting yields an error naming the file to change. The ticker calls
 * back from outside the test's own flow, so the report list is guarded by a mutex.
 */
#include "providers/run_progress.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace mireudam::ai {
namespace {

TEST(RunProgressTicker, ReportsAtOnceThenEachIntervalWithTheSameId) {
  util::FakeClock clock;
  std::mutex mu;
  std::vector<RunningProgress> reports;
  {
    // The run "started" 5 ms in the future: the elapsed time reads as 0, never negative.
    RunProgressTicker ticker("r1", clock.now() + std::chrono::milliseconds(5), clock,
                             [&](const RunningProgress& p) {
                               std::lock_guard lock(mu);
                               reports.push_back(p);
                               // Moving the fake clock inside the callback ties elapsed time to
                               // the number of reports, however long the real waits take: the
                               // second report reads 1000 - 5 = 995, the third 1995.
                               clock.advance(std::chrono::milliseconds(1000));
                             },
                             std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  const std::size_t count = reports.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mu);
  EXPECT_EQ(reports.size(), count) << "no report after the ticker is dropped";
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], (RunningProgress{"r1", 0}));
  EXPECT_EQ(reports[1], (RunningProgress{"r1", 995}));
  EXPECT_EQ(reports[2], (RunningProgress{"r1", 1995}));
}

TEST(ManifestSourceLabel, NamesTheSourceToFix) {
  EXPECT_EQ(manifest_source_label("Codex", std::nullopt, "금지된 인수 --yolo"),
            plain_ai_error(AiErrorCode::kProcessFailed,
                           "Codex 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: 금지된 인수 "
                           "--yolo. (내장 providers.json을(를) 고치거나 지우세요.)"));
  // With a path the message points at the user's override file; without one, at the built-in file.
  EXPECT_EQ(manifest_source_label("Codex", std::filesystem::path("/r/data/overrides/providers.json"),
                                  "x")
                .message,
            "Codex 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: x. (사용자 수정 설정 "
            "/r/data/overrides/providers.json을(를) 고치거나 지우세요.)");
}

}  // namespace
}  // namespace mireudam::ai
