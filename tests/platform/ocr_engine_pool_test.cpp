// The pool of ready OCR engines with engines of its own kind: many readings at once never share
// an engine and never build more than the cap, an engine of another language gives way, a build
// that fails leaves room for the next, and handing an engine back that is not out stops the
// program where assertions are on.
#include "platform/ocr_engine_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mireudam::platform {
namespace {

// Engines are small counters: how many readings hold each one now, and what happened to them.
struct Engines {
  std::mutex mu;
  std::vector<std::unique_ptr<std::atomic<int>>> holders;  // one per engine built
  std::map<void*, std::string> languages;
  int ended = 0;
  int cleared = 0;
  bool fail_next = false;

  OcrEngineKind kind() {
    return OcrEngineKind{
        [this](const std::string& language) -> Result<void*, std::string> {
          std::lock_guard lock(mu);
          if (fail_next) {
            fail_next = false;
            return fail(std::string("built nothing"));
          }
          holders.push_back(std::make_unique<std::atomic<int>>(0));
          void* engine = holders.back().get();
          languages[engine] = language;
          return engine;
        },
        [this](void*) {
          std::lock_guard lock(mu);
          ++cleared;
        },
        [this](void*) {
          std::lock_guard lock(mu);
          ++ended;
        }};
  }
};

TEST(OcrEnginePoolTest, ManyReadingsAtOnceNeverShareAnEngine) {
  Engines engines;
  constexpr std::size_t kCap = 3;
  std::atomic<int> shared{0};
  {
    OcrEnginePool pool(engines.kind(), kCap);
    {
      std::vector<std::jthread> readers;
      for (int r = 0; r < 12; ++r) {
        readers.emplace_back([&] {
          for (int i = 0; i < 20; ++i) {
            auto engine = pool.take("kor");
            ASSERT_TRUE(engine);
            auto* holders = static_cast<std::atomic<int>*>(*engine);
            if (holders->fetch_add(1) != 0) ++shared;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            holders->fetch_sub(1);
            pool.give_back(*engine);
          }
        });
      }
    }
    EXPECT_EQ(shared, 0);
    EXPECT_LE(pool.counts().built, kCap);
    EXPECT_GE(pool.counts().built, 1u);
    EXPECT_LE(pool.counts().peak_busy, kCap);
    EXPECT_EQ(engines.cleared, 12 * 20);
    EXPECT_EQ(engines.ended, 0);
  }
  EXPECT_EQ(static_cast<std::size_t>(engines.ended), engines.holders.size());  // ended with the pool
}

TEST(OcrEnginePoolTest, AnotherLanguageOrAFailedBuildLeavesRoom) {
  Engines engines;
  OcrEnginePool pool(engines.kind(), 1);
  auto korean = pool.take("kor");
  ASSERT_TRUE(korean);
  pool.give_back(*korean);
  auto english = pool.take("eng");  // the idle Korean engine is ended to make room
  ASSERT_TRUE(english);
  EXPECT_NE(*english, *korean);
  EXPECT_EQ(engines.ended, 1);
  EXPECT_EQ(engines.languages[*english], "eng");
  pool.drop(*english);  // a reading that failed: the engine is ended, not kept
  EXPECT_EQ(engines.ended, 2);

  engines.fail_next = true;
  auto failed = pool.take("kor");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "built nothing");
  auto again = pool.take("kor");  // the failed build holds no place
  ASSERT_TRUE(again);
  pool.give_back(*again);
  EXPECT_EQ(pool.counts().built, 4u);
}

#ifndef NDEBUG
TEST(OcrEnginePoolDeathTest, AnEngineHandedBackTwiceStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Engines engines;
        OcrEnginePool pool(engines.kind(), 2);
        auto engine = pool.take("kor");
        pool.give_back(*engine);
        pool.give_back(*engine);
      },
      "busy");
  EXPECT_DEATH(
      {
        Engines engines;
        OcrEnginePool pool(engines.kind(), 2);
        int stranger = 0;
        pool.drop(&stranger);
      },
      "busy");
}
#endif

}  // namespace
}  // namespace mireudam::platform
