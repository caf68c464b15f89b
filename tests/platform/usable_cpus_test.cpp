/*
 * Checks that the usable CPU count equals the size of the calling thread's affinity mask, first as
 * the thread finds it and then after a helper thread narrows its own mask to one and two CPUs.
 */
#include "platform/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace mireudam::platform {
namespace {

TEST(UsableCpusTest, FollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cpu_count(), static_cast<unsigned>(CPU_COUNT(&all)));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  // A thread of its own, so that this one keeps its mask.
  std::thread([&] {
    // With just one usable CPU the loop ends after a count of one.
    for (std::size_t count = 1; count <= std::min<std::size_t>(cpus.size(), 2); ++count) {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
      ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
      EXPECT_EQ(usable_cpu_count(), count);
    }
  }).join();
}

}  // namespace
}  // namespace mireudam::platform
