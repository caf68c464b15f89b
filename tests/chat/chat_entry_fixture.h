// A command-test fixture for the chat entry points: the real dispatcher and store over the
// harness's temporary root, the stand-in chat bodies registered with every area's commands, and
// the real AI runtime over that root (built-in manifest) with the program's providers, except
// that Claude Code and Codex are found in a bin folder of the fixture (the fake tool copied
// there, its calls log beside it) and that API keys live in an in-memory credential store. The
// AI work folder is chosen under a temporary ProgramData base.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "storage/settings.h"
#include "support/command_harness.h"
#include "support/fake_ai_server.h"
#include "support/stand_in_chat_bodies.h"
#include "util/clock.h"

namespace mireudam::chat::test {

class ChatEntryTest : public ::testing::Test {
 protected:
  // `runtime_breaks`: the built-in manifest is damaged, so the runtime cannot be built. `turn`:
  // the chat_turn body registered in place of the stand-in (the other stand-ins stay).
  // `register_commands`: the commands to have instead; by default every area's with the
  // stand-in bodies.
  explicit ChatEntryTest(bool runtime_breaks = false, ChatTurnBody turn = {},
                         testing::RegisterCommands register_commands = {});

  dispatch::CommandReply invoke(std::string_view name, nlohmann::json args);
  std::future<dispatch::CommandReply> start(std::string_view name, nlohmann::json args);
  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args);
  // The refusal as its JSON value: an AI error object, or the plain sentence as a string.
  nlohmann::ordered_json refused(std::string_view name, nlohmann::json args);

  // A live student of 2026, grade 1, class 1, made through student_save.
  std::string student(const std::string& name, int no);
  void change_settings(const std::function<void(storage::Settings&)>& change);
  // The OpenAI-compatible provider on `server`, with a key and the model "m1"; the default
  // provider too unless `as_default` is false.
  void use_openai_compat(const testing::FakeAiServer& server, bool as_default = true);
  // The built-in Gemini entry pointed at `server` through a providers override (before the first
  // AI call reads the providers); no key, model or default changed.
  void point_gemini_at(const testing::FakeAiServer& server);
  // Gemini on `server` through a providers override, with a key and the model "gemini-x-flash";
  // the default provider too unless `as_default` is false.
  void use_gemini(const testing::FakeAiServer& server, bool as_default = true);

  // The fake tool as bin/claude, answering `script`.
  void install_claude(const std::string& script);
  std::filesystem::path claude() const { return bin() / "claude"; }
  // The calls of one-shot runs the fake logged (its version probes left out).
  std::vector<nlohmann::json> claude_runs() const;
  // Waits until the fake logged `count` one-shot runs (at most `seconds`).
  bool wait_for_claude_runs(std::size_t count, int seconds = 30) const;
  // A file the fake's "wait-file" line waits on; release() makes it.
  std::filesystem::path release_file() const { return tools_.path() / "release"; }
  void release() const;
  // The "run-" folders left in the AI work folder.
  std::vector<std::string> runs_left() const;

  // The chat:progress payloads, in the order sent; with a key, that key's only.
  std::vector<nlohmann::json> progress(const std::string& key = std::string()) const;

  std::filesystem::path bin() const { return tools_.path() / "bin"; }
  ChatJobRegistry& jobs() { return harness_->state().chat_jobs(); }

  // When set before the first AI call: what stands for Claude Code and Codex instead.
  std::function<std::unique_ptr<ai::Provider>(const ai::CliManifest&, const ai::ProviderContext&)>
      cli_stand_in_;

  testing::TempDir tools_;
  std::unique_ptr<ai::FixedEnvironment> environment_;
  std::unique_ptr<ai::ProcessRunner> runner_;
  platform::MemorySecretStore secrets_;
  platform::SystemRandom random_;
  util::SystemClock clock_;
  ai::AiRuntimeServices ai_services_;
  std::shared_ptr<testing::StandInChatScript> script_ =
      std::make_shared<testing::StandInChatScript>();
  std::unique_ptr<testing::CommandHarness> harness_;
};

// The arguments of a call that follow `flag`, or none when the flag is not there.
std::optional<std::string> arg_after(const nlohmann::json& call, const std::string& flag);

}  // namespace mireudam::chat::test
