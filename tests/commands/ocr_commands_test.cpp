/*
 * Checks that ocr_available replies with a plain yes or no: false without Korean data, true with
 * it, and false again when the probe behind it throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "commands/all_commands.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::commands {
namespace {

bool ocr_answer(testing::CommandHarness& harness) {
  dispatch::CommandReply reply = harness.invoke("main", "ocr_available");
  EXPECT_TRUE(reply.ok()) << reply.json();
  return testing::reply_value(reply) == true;
}

TEST(OcrCommandsTest, AnswersWhetherTheKoreanDataLoadsAndNeverFails) {
  testing::CommandHarness harness;
  {
    testing::ScopedEnv data("TESSDATA_PREFIX", harness.root().string());  // no Korean data there
    EXPECT_FALSE(ocr_answer(harness));
  }
  {
    testing::ScopedEnv data("TESSDATA_PREFIX", std::nullopt);
    // Holds only on a machine where the Korean data loads without the variable set.
    EXPECT_TRUE(ocr_answer(harness));
  }

  testing::HarnessOptions options;
  options.register_commands = [](dispatch::CommandRegistry& registry) {
    // Registers the command with a probe that throws, so the handler has to turn an exception into
    // false instead of a failed reply.
    register_ocr_commands(registry, []() -> Result<bool, std::string> {
      throw std::runtime_error("the engine broke");
    });
  };
  testing::CommandHarness throwing(std::move(options));
  EXPECT_FALSE(ocr_answer(throwing));
}

}  // namespace
}  // namespace mireudam::commands
