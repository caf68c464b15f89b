// A command-test fixture for the AI commands: the real dispatcher over a fresh data root with the
// built-in catalogs, an AI runtime whose providers are stand-ins that only answer their id and
// mode (nothing is ever sent), and helpers that make students, classes, notes and settings
// through the commands themselves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/providers/provider.h"
#include "ai/runtime/ai_runtime.h"
#include "state/connect_services.h"
#include "platform/clipboard.h"
#include "support/command_harness.h"
#include "support/recording_opener.h"
#include "util/clock.h"

namespace mireudam::commands::test {

// What the stand-in one-shot runner does when a test gives it a script.
using RunScript = std::function<Result<ai::RunOutput, ai::AiError>(
    const ai::RunRequest&, const ai::RunOptions&, std::stop_token)>;

class AiCommandTest : public ::testing::Test {
 protected:
  explicit AiCommandTest(bool runtime_breaks = false,
                         const std::function<void(ai::AiRuntimeServices&)>& adjust = {},
                         const state::ConnectServices* connect = nullptr);

  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args);
  // The refusal as its JSON value (an AI error object, or the plain sentence as a string).
  nlohmann::ordered_json refused(std::string_view name, nlohmann::json args);

  std::string student(const std::string& name, int no);
  std::string homeroom(const std::vector<std::string>& members);
  // A note of `student` for `section` with the given activity; `extra` members are merged in.
  std::string note(const std::string& student_id, const std::string& section,
                   const std::string& activity, nlohmann::json extra = nlohmann::json::object());
  void change_settings(const std::function<void(nlohmann::json&)>& change);

  std::vector<std::string> pending_files();
  // Every line of the usage log, all months.
  std::vector<nlohmann::json> log_lines();

  // Every provider but the clipboard runs this when set; unset, they have no one-shot runner.
  RunScript run_script_;

  util::FakeClock clock_{util::FakeClock::TimePoint(std::chrono::seconds(1773100800))};  // 2026-03-10
  platform::MemoryClipboard clipboard_;
  testing::RecordingOpener opener_;
  ai::AiRuntimeServices ai_services_;
  std::unique_ptr<testing::CommandHarness> harness_;
};

}  // namespace mireudam::commands::test
