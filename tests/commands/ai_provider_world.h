// The providers an AI command test runs against: scripted status stand-ins that count how often
// they are asked, or, for the kinds a test names, the real Claude Code and Codex providers over
// copies of the fake tool and the real OpenAI-compatible provider; an in-memory keyring and a
// monotonic clock the test moves by hand. A base class of its own, so that it exists before the
// harness that the AI command fixture builds.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/ai_prepare_fixture.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/openai_compat.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "state/connect_services.h"
#include "support/command_harness.h"

namespace mireudam::commands::test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using storage::ProviderId;
using namespace std::chrono_literals;

// A status stand-in: counts its status calls (and those asked with refresh) and answers what the
// test scripted for its id.
class CountingProvider final : public ai::Provider {
 public:
  using Answer = std::function<ai::ProviderStatus(ai::ProviderStatus)>;
  CountingProvider(ProviderId id, std::string name, const Answer* answer, std::atomic<int>* asked,
                   std::atomic<int>* refreshed)
      : id_(id), name_(std::move(name)), answer_(answer), asked_(asked), refreshed_(refreshed) {}
  ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override { return ai::ProviderMode::kSync; }
  ai::ProviderStatus status(bool refresh) const override {
    ++*asked_;
    if (refresh) ++*refreshed_;
    ai::ProviderStatus status;
    status.id = id_;
    status.name = name_;
    status.installed = true;
    status.logged_in = true;
    status.checked_at = "2026-03-10T00:00:00.000Z";
    return *answer_ ? (*answer_)(std::move(status)) : status;
  }
  const ai::SyncRun* as_sync() const override { return nullptr; }
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }

 private:
  ProviderId id_;
  std::string name_;
  const Answer* answer_;
  std::atomic<int>* asked_;
  std::atomic<int>* refreshed_;
};

// What the runtime's makers build with; a base of its own so that it exists before the harness.
struct ProviderWorld {
  ProviderWorld() {
    fs::create_directories(bin());
    fs::create_directories(tools_.path() / "home");
  }
  fs::path bin() const { return tools_.path() / "bin"; }

  // Copies the fake tool to bin/<name> with `script` beside it.
  void install(const std::string& name, const std::string& script) const {
    fs::copy_file(MIREUDAM_FAKE_TOOL, bin() / name, fs::copy_options::overwrite_existing);
    std::ofstream(bin() / (name + ".script"), std::ios::binary) << script;
  }
  std::vector<json> calls(const std::string& name) const {
    std::ifstream in(bin() / (name + ".calls"), std::ios::binary);
    std::vector<json> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(json::parse(line));
    return lines;
  }
  // The calls whose first argument after the program is `first`.
  std::vector<json> calls_starting(const std::string& name, const std::string& first) const {
    std::vector<json> out;
    for (const json& call : calls(name)) {
      if (call.at("argv").size() > 1 && call.at("argv")[1] == first) out.push_back(call);
    }
    return out;
  }

  void configure(ai::AiRuntimeServices& services) {
    services.secrets = &secrets_;
    services.runner = &runner_;
    services.steady_now = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(steady_.load()));
    };
    auto stand_in = [this](ProviderId id, const std::string& name) {
      const ProviderId shown = posing_as_.contains(id) ? posing_as_.at(id) : id;
      return std::make_unique<CountingProvider>(shown, name, &answers_[id], &asked_[id],
                                                &refreshed_[id]);
    };
    services.factory.clipboard = [stand_in](const ai::ClipboardManifest& section,
                                            const ai::ProviderContext& context)
        -> std::unique_ptr<ai::Provider> { return stand_in(context.id, section.name); };
    services.factory.cli = [this, stand_in](const ai::CliManifest& section,
                                            const ai::ProviderContext& context)
        -> std::unique_ptr<ai::Provider> {
      if (!real_.contains(context.id)) return stand_in(context.id, section.name);
      ai::CliServices cli{runner_, context.work_folder, util::system_clock(), random_, environment_};
      auto provider = std::make_unique<ai::CliProvider>(
          ai::CliSetup{context.id, section, context.manifest_source}, cli, false);
      provider->app_server_grace = 100ms;
      return provider;
    };
    services.factory.http = [this, stand_in](const ai::HttpManifest& section,
                                             const ai::ProviderContext& context)
        -> std::unique_ptr<ai::Provider> {
      if (!real_.contains(context.id)) return stand_in(context.id, section.name);
      return ai::make_openai_compat_provider(section, context.records, context.key_source, false);
    };
  }

  void advance_steady(std::chrono::seconds by) {
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
  }

  ::mireudam::testing::TempDir tools_;
  ai::FixedEnvironment environment_{ai::ChildEnv{{"PATH", bin().string()},
                                                 {"HOME", (tools_.path() / "home").string()},
                                                 {"LANG", "ko_KR.UTF-8"}}};
  ai::ProcessRunner runner_{environment_};
  platform::SystemRandom random_;
  platform::MemorySecretStore secrets_;
  std::atomic<std::chrono::steady_clock::rep> steady_{
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(1h).count()};
  std::set<ProviderId> real_;  // kinds made for real; set before the first command
  std::map<ProviderId, CountingProvider::Answer> answers_;
  std::map<ProviderId, std::atomic<int>> asked_;
  std::map<ProviderId, std::atomic<int>> refreshed_;
  // A stand-in made for one kind that answers another id, so the registry has no provider of
  // that kind; set before the first command.
  std::map<ProviderId, ProviderId> posing_as_;
  // The connection commands' stand-ins; a test sets them in its constructor.
  state::ConnectServices connect_;
};

}  // namespace mireudam::commands::test
