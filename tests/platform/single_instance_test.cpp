#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace mireudam::platform {
namespace {

using std::chrono::milliseconds;

// Short waits: the "running copy" below is this very process, which never ends.
constexpr InstanceWaits kWaits{milliseconds(300), milliseconds(300)};

std::string unique_name(std::string_view test) {
  return "kr.mireudam.test." + std::string(test) + "." + std::to_string(::getpid());
}

// What the running copy does with the second start's request.
enum class Running { kShows, kEnds, kStopsWithoutAnswer, kStaysSilent };

struct Case {
  const char* name;
  Running running;
  InstanceClaim second_start;
};

class SingleInstanceTest : public testing::TestWithParam<Case> {};

TEST_P(SingleInstanceTest, SecondStart) {
  const Case& c = GetParam();
  const std::string name = unique_name(c.name);
  std::optional<SingleInstance> first(std::in_place, name, kWaits);
  ASSERT_EQ(first->claim(), InstanceClaim::kFirst);

  SingleInstance second(name, kWaits);
  std::future<InstanceClaim> claimed = std::async(std::launch::async, [&] { return second.claim(); });
  std::this_thread::sleep_for(milliseconds(50));  // the request waits in the listener's queue
  switch (c.running) {
    case Running::kShows:
      EXPECT_TRUE(first->accept_request(false));
      break;
    case Running::kEnds:
      EXPECT_FALSE(first->accept_request(true));
      first.reset();
      break;
    case Running::kStopsWithoutAnswer:
      first.reset();
      break;
    case Running::kStaysSilent:
      break;
  }
  EXPECT_EQ(claimed.get(), c.second_start);
  EXPECT_EQ(second.listener() >= 0, c.second_start == InstanceClaim::kFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SingleInstanceTest,
    testing::Values(Case{"shows", Running::kShows, InstanceClaim::kHandedOver},
                    Case{"ends", Running::kEnds, InstanceClaim::kFirst},
                    Case{"stopped", Running::kStopsWithoutAnswer, InstanceClaim::kFirst},
                    Case{"silent", Running::kStaysSilent, InstanceClaim::kHandedOver}),
    [](const testing::TestParamInfo<Case>& shown) { return std::string(shown.param.name); });

// A copy that says it is ending but keeps the name: the start gives up on the check instead of
// handing over to a copy that will not show anything.
TEST(SingleInstanceTest, EndingCopyThatNeverLetsGo) {
  const std::string name = unique_name("stuck");
  SingleInstance first(name, kWaits);
  ASSERT_EQ(first.claim(), InstanceClaim::kFirst);
  std::atomic<bool> done = false;
  std::thread answering([&] {
    while (!done) {
      (void)first.accept_request(true);
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  SingleInstance second(name, kWaits);
  EXPECT_EQ(second.claim(), InstanceClaim::kUnavailable);
  done = true;
  answering.join();
}

}  // namespace
}  // namespace mireudam::platform
