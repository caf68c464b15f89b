// class_list and chat_get on the synthetic five-year folder with one conversation of 300
// messages: the answer written straight from the records under the read lock (what the commands
// answer with) beside the former way (copies of the records, one ordered object each, then
// serialised), first in the core alone, then as page round trips through the bridge beside a
// bare HTTP server of the same library that answers with the same bytes. Checks that both ways
// give the same bytes. Each figure is the median of its rounds; the ways take turns, so a drift
// of the machine's speed touches them alike. Goal: each round trip at most 1.5x the echo's.
// Exits non-zero when a goal is missed. Run from a Release build:
//   mireudam_record_list_bench [rounds]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.h"
#include "dispatch/command_call.h"
#include "dispatch/command_registry.h"
#include "domain/class_workers.h"
#include "domain/conversation_workers.h"
#include "five_year_folder.h"
#include "json/json_write.h"
#include "platform/random.h"
#include "shell/internal/bridge.h"
#include "shell/internal/event_streams.h"
#include "shell/internal/shell_functions.h"
#include "storage/data_paths.h"
#include "storage/record_store_load.h"
#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"

namespace {

using namespace mireudam;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.5;

class NoFunctions final : public shell::DesktopFunctions {
 public:
  Result<nlohmann::json> open_dialog(const nlohmann::json&) override { return nlohmann::json(); }
  Result<nlohmann::json> save_dialog(const nlohmann::json&) override { return nlohmann::json(); }
  Result<void> open_url(const std::string&) override { return {}; }
  Result<void> window_function(std::string_view, shell::ShellFunction) override { return {}; }
};

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A conversation of 300 messages with the first student: the teacher's questions and the AI's
// answers in turn, some answers with their steps, time and tool.
storage::Conversation long_conversation() {
  storage::Conversation chat;
  chat.meta = storage::RecordMeta{bench::record_id('H', 0), "2025-03-02T01:02:03.456Z",
                                  "2025-03-02T01:02:03.456Z", 300, "01JBENCHDEVICE000000000000",
                                  std::nullopt};
  chat.student_id = bench::record_id('S', 0);
  chat.title = "진로 활동 이야기";
  for (int i = 0; i < 300; ++i) {
    storage::ChatMessage message;
    message.id = bench::record_id('M', i);
    message.at = "2025-03-02T01:02:03.456Z";
    if (i % 2 == 0) {
      message.role = storage::ChatRole::kMe;
      message.text = "이 학생이 모둠 활동에서 맡은 역할을 정리해 줘.";
    } else {
      message.role = storage::ChatRole::kAi;
      message.text =
          "모둠 활동에서 자료 조사를 맡아 출처를 꼼꼼히 확인하고, 발표 자료의 흐름을 다듬어 "
          "친구들의 이해를 도움.";
      if (i % 6 == 1) {
        message.steps = std::vector<std::string>{"메모 읽음", "초안 확인"};
        message.took = 1500 + static_cast<std::uint64_t>(i);
        message.via = "AI · 도구";
      }
    }
    chat.messages.push_back(std::move(message));
  }
  return chat;
}

struct Way {
  const char* title;
  std::function<std::string()> answer;
};

struct Command {
  const char* name;
  Way direct;  // what the command answers with
  Way former;
};

struct Core {
  double direct = 0;  // µs
  double former = 0;
};

Core time_core(const Command& command, int rounds) {
  std::vector<double> direct;
  std::vector<double> former;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    const std::string a = command.former.answer();
    former.push_back(micros_since(start));
    start = Clock::now();
    const std::string b = command.direct.answer();
    direct.push_back(micros_since(start));
  }
  return {median(direct), median(former)};
}

// Median µs per call over `rounds` rounds of five calls on one kept-alive connection.
double time_calls(int port, const httplib::Headers& headers, const std::string& path, int rounds) {
  std::vector<double> all;
  for (int round = 0; round < rounds; ++round) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers do
    for (int call = 0; call < 5; ++call) {
      const auto started = Clock::now();
      const auto answer = client.Post(path, headers, "{}", "application/json");
      all.push_back(micros_since(started));
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "call failed\n");
        std::exit(1);
      }
    }
  }
  return median(all);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const fs::path base =
      fs::temp_directory_path() /
      ("mireudam-record-list-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  if (fs::exists(base)) return 1;
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  bench::write_five_year_folder(paths.data_dir);
  const storage::Conversation chat = long_conversation();
  std::ofstream(paths.data_dir / "chats" / (chat.meta.id + ".json"), std::ios::binary)
      << json::to_file_text(storage::chat_json(chat));
  auto loaded = storage::load_record_store(paths);
  fs::remove_all(base);
  if (!loaded) {
    std::fprintf(stderr, "the store did not load: %s\n", loaded.error().c_str());
    return 1;
  }
  const storage::RecordStore& store = **loaded;
  const storage::ChatTarget target = storage::ChatTarget::student(chat.student_id.value());

  const Command commands[] = {
      {"class_list",
       {"written straight", [&] { return domain::class_list_text_worker(store).text; }},
       {"through objects",
        [&] {
          return json::to_compact_text(
              dispatch::json_list(storage::class_json)(domain::class_list_worker(store)));
        }}},
      {"chat_get",
       {"written straight", [&] { return domain::chat_get_text_worker(store, target)->text; }},
       {"through objects",
        [&] {
          return json::to_compact_text(
              storage::chat_json(*domain::chat_get_worker(store, target)));
        }}},
  };

  bool missed = false;
  for (const Command& command : commands) {
    const std::string answer = command.direct.answer();
    if (answer != command.former.answer()) {
      std::fprintf(stderr, "%s: the two ways give different answers\n", command.name);
      return 1;
    }
    const Core core = time_core(command, rounds);

    // The bridge answers each call the way it names in its path, on its own thread as the
    // fast pool would; the echo sends the same bytes.
    const std::string path = std::string("/invoke/") + command.name;
    httplib::Server echo;
    echo.set_tcp_nodelay(true);
    echo.Post(path, [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(answer, "application/json");
    });
    const int echo_port = echo.bind_to_any_port("127.0.0.1");
    std::thread echo_thread([&] { echo.listen_after_bind(); });
    while (!echo.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Way* way = &command.direct;
    shell::EventStreams events;
    NoFunctions functions;
    platform::SystemRandom random;
    shell::Bridge bridge(
        [&](dispatch::CommandCall, std::function<void(dispatch::CommandReply)> reply) {
          reply(dispatch::CommandReply::resolved(way->answer()));
        },
        events, functions, random);
    if (!bridge.start()) return 1;
    const httplib::Headers headers = {
        {std::string(shell::kWindowTokenHeader), bridge.tokens().token_of("main")}};
    std::vector<double> direct_runs;
    std::vector<double> former_runs;
    std::vector<double> echo_runs;
    constexpr int kTurns = 9;
    for (int turn = 0; turn < kTurns; ++turn) {
      way = &command.direct;
      direct_runs.push_back(time_calls(bridge.port(), headers, path, rounds / kTurns / 5 + 1));
      echo_runs.push_back(time_calls(echo_port, {}, path, rounds / kTurns / 5 + 1));
      way = &command.former;
      former_runs.push_back(time_calls(bridge.port(), headers, path, rounds / kTurns / 5 + 1));
    }
    bridge.stop();
    echo.stop();
    echo_thread.join();
    const double d = median(direct_runs);
    const double f = median(former_runs);
    const double e = median(echo_runs);
    const double spread_low = *std::min_element(direct_runs.begin(), direct_runs.end()) / e;
    const double spread_high = *std::max_element(direct_runs.begin(), direct_runs.end()) / e;
    std::printf(
        "%-10s (%6zu bytes): core %7.1f us written straight, %7.1f us through objects; round "
        "trip %7.1f us, echo %7.1f us, ratio %.2f (turns %.2f-%.2f, goal <= %.1f); through "
        "objects %7.1f us, ratio %.2f; %d turns of %d rounds\n",
        command.name, answer.size(), core.direct, core.former, d, e, d / e, spread_low,
        spread_high, kGoal, f, f / e, kTurns, rounds / kTurns / 5 + 1);
    bench::print_row({std::string(command.name) + " round trip (" + std::to_string(answer.size()) +
                          " bytes)",
                      bench::fixed(d, 1) + " us", "echo of the same bytes " + bench::fixed(e, 1) +
                          " us",
                      bench::fixed(d / e) + "x", "<= " + bench::fixed(kGoal, 1) + "x", kTurns,
                      bench::fixed(spread_low) + "-" + bench::fixed(spread_high), d / e <= kGoal});
    if (d / e > kGoal) missed = true;
  }
  return missed ? 1 : 0;
}
