// A student turn through chat_agent with its real body, the real dispatcher, store, runtime and
// tool server, and the fake tool as Claude Code making 20 tool calls in sequence (search_files,
// read_file of the class's materials, save_fact), ten runs after one warm-up. The fake stamps the
// monotonic clock at its start, before each request and after each answer, and at its end, so
// the turn's wall time splits into the fake's own time (its run less the 20 waits for answers)
// and the program's share (the wall time less the fake's own time).
// Target: the program's share under 50 ms per call (median of the runs), printed beside the
// fake's own time; a second line splits the share into preparation (the call until the fake
// starts), the fake's end until the answer, and the round trips of the calls.
//   mireudam_agent_turn_bench [runs]     (MIREUDAM_FAKE_TOOL names the fake tool)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "chat/agent/agent_turn.h"
#include "commands/all_commands.h"
#include "domain/material_workers.h"
#include "domain/settings_workers.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "providers/program_services.h"
#include "storage/data_paths.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "util/clock.h"

namespace {

namespace ai = mireudam::ai;
namespace chat = mireudam::chat;
namespace commands = mireudam::commands;
namespace dispatch = mireudam::dispatch;
namespace domain = mireudam::domain;
namespace fs = std::filesystem;
namespace storage = mireudam::storage;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kCalls = 20;

double millis(std::int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::int64_t> read_stamps(const fs::path& file) {
  std::vector<std::int64_t> stamps;
  std::ifstream in(file);
  for (std::int64_t value = 0; in >> value;) stamps.push_back(value);
  return stamps;
}

// The fake's script: a stamp at its start, one before and after each of the 20 calls, one at
// its end.
std::string fake_script(const fs::path& stamps) {
  const std::string stamp = "stamp " + stamps.string() + "\n";
  std::string script = "case --version\nout 2.1.0 (Claude Code)\ncase *\n" + stamp +
                       "read-stdin\nmcp-init\n";
  for (int i = 0; i < kCalls; ++i) {
    std::string call;
    switch (i % 3) {
      case 0:
        call = R"(search_files {"query":"발표"})";
        break;
      case 1:
        call = R"(read_file {"file":"자료)" + std::to_string(1 + (i / 3) % 3) + R"("})";
        break;
      default:
        call = R"(save_fact {"section":"behavior","scene":"발표","detail":"모둠 발표에서 )" +
               std::to_string(i) + R"(번째 자료를 정리함"})";
        break;
    }
    script += stamp + "mcp-call " + call + "\n" + stamp;
  }
  const json result = {{"type", "result"},
                       {"subtype", "success"},
                       {"is_error", false},
                       {"result", "<<<MRD:BEGIN:@NONCE@>>>\n학생A의 사실을 기록했어요.\n<<<MRD:END:@NONCE@>>>"}};
  return script + "out " + result.dump() + "\n" + stamp;
}

struct Round {
  double wall = 0;        // the command's call until its answer
  double fake_own = 0;    // the fake's run less its waits for answers
  double preparation = 0;  // the call until the fake's first stamp
  double ending = 0;      // the fake's last stamp until the answer
  double round_trips = 0;  // the 20 waits for answers
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const char* fake_tool = std::getenv("MIREUDAM_FAKE_TOOL");
  if (fake_tool == nullptr) {
    std::fprintf(stderr, "MIREUDAM_FAKE_TOOL must name the fake tool\n");
    return 2;
  }
  mireudam::testing::TempDir tools;
  const fs::path bin = tools.path() / "bin";
  fs::create_directories(bin);
  fs::create_directories(tools.path() / "home");
  fs::create_directories(tools.path() / "ProgramData");
  fs::copy_file(fake_tool, bin / "claude");
  const fs::path stamps = tools.path() / "stamps";
  std::ofstream(bin / "claude.script", std::ios::binary) << fake_script(stamps);

  const ai::FixedEnvironment environment(ai::ChildEnv{{"PATH", bin.string()},
                                                      {"HOME", (tools.path() / "home").string()},
                                                      {"LANG", "ko_KR.UTF-8"}});
  const ai::ProcessRunner runner(environment);
  const mireudam::util::SystemClock clock;
  mireudam::platform::SystemRandom random;
  mireudam::platform::MemorySecretStore secrets;
  ai::AiRuntimeServices services;
  services.factory = ai::program_provider_factory();
  services.factory.cli = [&](const ai::CliManifest& section, const ai::ProviderContext& context)
      -> std::unique_ptr<ai::Provider> {
    ai::CliSetup setup{context.id, section, context.manifest_source};
    const ai::CliServices cli{context.runner, context.work_folder, clock, random, environment};
    return std::make_unique<ai::CliProvider>(std::move(setup), cli, context.override_active);
  };
  services.runner = &runner;
  services.secrets = &secrets;

  mireudam::testing::HarnessOptions options;
  const fs::path program_data = tools.path() / "ProgramData";
  options.paths = [program_data](const fs::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_config = storage::AiWorkFolderConfig{program_data, folder / "ai-sandbox.txt"};
    return paths;
  };
  options.services.ai_runtime = &services;
  options.register_commands = [](dispatch::CommandRegistry& registry) {
    commands::CommandServices with_agent;
    with_agent.chat_bodies.agent = chat::agent::agent_turn_body;
    commands::register_all_commands(registry, with_agent);
  };
  mireudam::testing::CommandHarness harness(std::move(options));

  // A homeroom of five and three materials naming them.
  const char* const names[] = {"김도윤", "박서연", "이서연", "최하람", "정우진"};
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    const json input = {{"name", names[i]}, {"schoolYear", 2026}, {"grade", 2},
                        {"ban", 3},         {"no", i + 1}};
    auto reply = harness.invoke("main", "student_save", {{"input", input}});
    if (!reply.ok()) {
      std::fprintf(stderr, "student_save: %s\n", reply.json().c_str());
      return 1;
    }
    ids.push_back(mireudam::testing::reply_value(reply).at("id").get<std::string>());
  }
  {
    auto reply = harness.invoke(
        "main", "class_save",
        {{"input",
          {{"kind", "homeroom"}, {"name", "2학년 3반"}, {"schoolYear", 2026}, {"grade", 2},
           {"ban", 3}, {"memberIds", ids}}}});
    if (!reply.ok()) {
      std::fprintf(stderr, "class_save: %s\n", reply.json().c_str());
      return 1;
    }
    const std::string class_id = mireudam::testing::reply_value(reply).at("id");
    for (int m = 0; m < 3; ++m) {
      storage::MaterialAddInput material;
      material.class_id = class_id;
      material.name = "활동 기록 " + std::to_string(m + 1) + ".txt";
      material.kind = storage::MaterialKind::kTxt;
      for (int line = 0; line < 40; ++line) {
        material.text += std::string(names[line % 5]) + "은 모둠 발표에서 " +
                         std::to_string(line + 1) + "번째 자료를 정리하고 발표했다.\n";
      }
      auto added = domain::import_material(harness.store(), material, nullptr, std::nullopt);
      if (!added) {
        std::fprintf(stderr, "material: %s\n", added.error().c_str());
        return 1;
      }
    }
  }
  auto changed = domain::update_settings(harness.store(), [](storage::Settings& settings) {
    settings.ai.default_provider = storage::ProviderId::kClaudeCli;
    settings.ai.scope = storage::AiScope::kDraftAllowed;
    return true;
  });
  if (!changed) {
    std::fprintf(stderr, "settings: %s\n", changed.error().c_str());
    return 1;
  }

  const json args = {{"input",
                      {{"target", {{"kind", "student"}, {"studentId", ids[0]}}},
                       {"teacherMessage", "자료를 읽고 발표 사실을 기록해 주세요"}}}};
  std::vector<Round> rounds;
  for (int run = 0; run <= runs; ++run) {
    fs::remove(stamps);
    const auto started = Clock::now();
    const dispatch::CommandReply reply = harness.invoke("main", "chat_agent", args);
    const auto ended = Clock::now();
    if (!reply.ok()) {
      std::fprintf(stderr, "chat_agent: %s\n", reply.json().c_str());
      return 1;
    }
    const std::vector<std::int64_t> stamp = read_stamps(stamps);
    if (stamp.size() != 2 + 2 * kCalls) {
      std::fprintf(stderr, "the fake stamped %zu times\n", stamp.size());
      return 1;
    }
    if (run == 0) continue;  // the warm-up
    const std::int64_t start_ns = started.time_since_epoch().count();
    const std::int64_t end_ns = ended.time_since_epoch().count();
    std::int64_t waits = 0;
    for (int i = 0; i < kCalls; ++i) waits += stamp[2 + 2 * i] - stamp[1 + 2 * i];
    Round round;
    round.wall = millis(end_ns - start_ns);
    round.fake_own = millis(stamp.back() - stamp.front() - waits);
    round.preparation = millis(stamp.front() - start_ns);
    round.ending = millis(end_ns - stamp.back());
    round.round_trips = millis(waits);
    rounds.push_back(round);
  }
  std::vector<double> wall, fake_own, share, per_call, preparation, ending, round_trips;
  for (const Round& round : rounds) {
    wall.push_back(round.wall);
    fake_own.push_back(round.fake_own);
    share.push_back(round.wall - round.fake_own);
    per_call.push_back((round.wall - round.fake_own) / kCalls);
    preparation.push_back(round.preparation);
    ending.push_back(round.ending);
    round_trips.push_back(round.round_trips);
  }
  const double per_call_median = median(per_call);
  std::printf("agent turn, %zu runs of %d tool calls (medians): wall %.1f ms, fake's own %.1f ms, "
              "program's share %.1f ms, %.2f ms per call (target < 50 ms per call: %s)\n",
              rounds.size(), kCalls, median(wall), median(fake_own), median(share),
              per_call_median, per_call_median < 50 ? "met" : "missed");
  std::printf("  share: preparation and process start %.1f ms, process end and answer %.1f ms, "
              "%d round trips %.1f ms (%.2f ms each)\n",
              median(preparation), median(ending), kCalls, median(round_trips),
              median(round_trips) / kCalls);
  // A quick round (fewer runs than the ten) checks only that the turn runs.
  return per_call_median < 50 || runs < 10 ? 0 : 1;
}
