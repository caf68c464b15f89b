/*
 * Checks that run_parallel runs each index once, whatever the thread count, and passes a task's
 * exception to its caller.
 */
#include "util/run_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mireudam::util {
namespace {

TEST(RunParallelTest, RunsEveryTaskOnceOnAnyNumberOfThreads) {
  // Zero threads must still run all 100 tasks, and 64 must not repeat any.
  for (const unsigned threads : {0u, 1u, 4u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(100);
    run_parallel(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  }
  run_parallel(0, 4, [](std::size_t) { FAIL() << "no task to run"; });
}

TEST(RunParallelTest, AThrowingTaskStopsTheBatchAndReachesTheCaller) {
  std::atomic<int> started{0};
  EXPECT_THROW(run_parallel(1000, 4,
                            [&](std::size_t i) {
                              ++started;
                              if (i == 3) throw std::runtime_error("task 3");
                              // Slows the other tasks, so the batch cannot finish before the
                              // exception from task 3 stops it.
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            }),
               std::runtime_error);
  EXPECT_LT(started.load(), 1000);
}

}  // namespace
}  // namespace mireudam::util
