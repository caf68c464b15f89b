// Handing work to the GTK thread with a bound: a loop that never turns (a hung desktop) gives
// the caller its answer after the bound, and the task that runs late owns what it uses.
#include "platform/gtk/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace mireudam::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(MainLoopTest, ABoundedCallGivesUpOnALoopThatDoesNotTurn) {
  MainLoop loop;  // never run: nothing takes the posted work
  std::optional<std::string> answer = "unset";
  const auto started = std::chrono::steady_clock::now();
  std::thread caller([&] {
    const std::string url = "https://example.invalid/";
    answer = loop.call_within(200ms, [url] { return url + " 열림"; });
  });
  caller.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(answer, std::nullopt);
  // The loop turns at last: the late task runs on its own copies, its caller long gone.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  // A loop that turns answers within the bound.
  std::atomic<bool> done{false};
  std::thread prompt([&] {
    answer = loop.call_within(10s, [] { return std::string("열림"); });
    done = true;
  });
  while (!done) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  prompt.join();
  EXPECT_EQ(answer, "열림");
}

}  // namespace
}  // namespace mireudam::platform::gtk
