// Page bridge round trips, printed beside the floor: a bare HTTP server of the same library that
// answers every POST with the same bytes. Both are called five times in a row over one kept-alive
// connection, as the page calls; the figures are medians per call over many rounds, for a small
// answer, a class list (38 KB) and a student list of 1,000 (304 KB), and for calls 2 to 4 of each
// five (where a send held back for the peer's acknowledgement would stall). Also times the
// bridge's stop with a page connection open. The large list's round trip is mostly the kernel's
// copying and waking, which swings by a tenth between runs: fewer than some 800 rounds leave the
// bridge's own share of it too unsteady to read. Run from a Release build:
//   mireudam_bridge_bench [rounds]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.h"
#include "dispatch/command_call.h"
#include "dispatch/command_registry.h"
#include "platform/random.h"
#include "shell/internal/bridge.h"
#include "shell/internal/event_streams.h"
#include "shell/internal/shell_functions.h"

namespace {

using namespace mireudam;
using Clock = std::chrono::steady_clock;

class NoFunctions final : public shell::DesktopFunctions {
 public:
  Result<nlohmann::json> open_dialog(const nlohmann::json&) override { return nlohmann::json(); }
  Result<nlohmann::json> save_dialog(const nlohmann::json&) override { return nlohmann::json(); }
  Result<void> open_url(const std::string&) override { return {}; }
  Result<void> window_function(std::string_view, shell::ShellFunction) override { return {}; }
};

// A JSON array of about `bytes` bytes.
std::string answer_of(std::size_t bytes) {
  std::string out = "[";
  while (out.size() < bytes) {
    if (out.size() > 1) out += ',';
    out += R"({"id":"01J0000000000000000000000","name":"학생 이름","number":12})";
  }
  out += ']';
  return out;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

struct Timing {
  double per_call = 0;  // µs, all five calls
  double middle = 0;    // µs, calls 2 to 4
};

Timing time_calls(int port, const httplib::Headers& headers, const char* path, int rounds) {
  std::vector<double> all;
  std::vector<double> middle;
  for (int round = 0; round < rounds; ++round) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers do
    for (int call = 0; call < 5; ++call) {
      const auto started = Clock::now();
      const auto answer = client.Post(path, headers, "{}", "application/json");
      const std::chrono::duration<double, std::micro> took = Clock::now() - started;
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "call failed\n");
        std::exit(1);
      }
      all.push_back(took.count());
      if (call >= 1 && call <= 3) middle.push_back(took.count());
    }
  }
  return {median(all), median(middle)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 800;
  struct Size {
    const char* title;
    std::size_t bytes;
  };
  const Size sizes[] = {
      {"small answer", 64}, {"class list", 38 * 1024}, {"student list", 304 * 1024}};

  for (const Size& size : sizes) {
    const std::string answer = answer_of(size.bytes);

    // The floor sends without delay, as the bridge does; the second echo keeps the library's
    // default (Nagle's wait), to show what the bridge's calls 2 to 4 cost before it did.
    httplib::Server echo;
    httplib::Server nagle;
    echo.set_tcp_nodelay(true);
    for (httplib::Server* server : {&echo, &nagle}) {
      server->Post("/invoke/class_list", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
      });
    }
    const int echo_port = echo.bind_to_any_port("127.0.0.1");
    const int nagle_port = nagle.bind_to_any_port("127.0.0.1");
    std::thread echo_thread([&] { echo.listen_after_bind(); });
    std::thread nagle_thread([&] { nagle.listen_after_bind(); });
    while (!echo.is_running() || !nagle.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    shell::EventStreams events;
    NoFunctions functions;
    platform::SystemRandom random;
    shell::Bridge bridge(
        [&](dispatch::CommandCall, std::function<void(dispatch::CommandReply)> reply) {
          reply(dispatch::CommandReply::resolved(answer));
        },
        events, functions, random);
    if (!bridge.start()) return 1;
    const httplib::Headers bridge_headers = {
        {std::string(shell::kWindowTokenHeader), bridge.tokens().token_of("main")}};

    // Side by side, in turns, so a drift of the machine's speed touches both alike.
    std::vector<Timing> bridge_runs;
    std::vector<Timing> echo_runs;
    std::vector<Timing> nagle_runs;
    for (int turn = 0; turn < 4; ++turn) {
      bridge_runs.push_back(
          time_calls(bridge.port(), bridge_headers, "/invoke/class_list", rounds / 4 + 1));
      echo_runs.push_back(time_calls(echo_port, {}, "/invoke/class_list", rounds / 4 + 1));
      // Each of its calls 2 to 4 waits some 40 ms: a few rounds show that.
      nagle_runs.push_back(
          time_calls(nagle_port, {}, "/invoke/class_list", std::min(rounds, 200) / 16 + 1));
    }
    const auto pick = [](const std::vector<Timing>& runs, double Timing::*field) {
      std::vector<double> values;
      for (const Timing& t : runs) values.push_back(t.*field);
      return median(values);
    };
    const double b = pick(bridge_runs, &Timing::per_call);
    const double e = pick(echo_runs, &Timing::per_call);
    const double bm = pick(bridge_runs, &Timing::middle);
    const double em = pick(echo_runs, &Timing::middle);
    const double nm = pick(nagle_runs, &Timing::middle);
    std::printf(
        "%-12s (%6zu bytes): bridge %8.1f us, echo %8.1f us, ratio %.2f, own %+.1f us; "
        "calls 2-4: bridge %8.1f us, echo %8.1f us, echo with Nagle's wait %8.1f us\n",
        size.title, answer.size(), b, e, b / e, b - e, bm, em, nm);
    std::vector<double> turn_ratios;
    for (std::size_t t = 0; t < bridge_runs.size(); ++t) {
      turn_ratios.push_back(bridge_runs[t].per_call / echo_runs[t].per_call);
    }
    std::sort(turn_ratios.begin(), turn_ratios.end());
    bench::print_row({std::string("bridge round trip, ") + size.title + " (" +
                          std::to_string(answer.size()) + " bytes)",
                      bench::fixed(b, 1) + " us", "echo " + bench::fixed(e, 1) + " us",
                      bench::fixed(b / e) + "x", "<= 1.5x", static_cast<int>(bridge_runs.size()),
                      bench::fixed(turn_ratios.front()) + "-" + bench::fixed(turn_ratios.back()),
                      b / e <= 1.5});

    // Stop with a kept-alive connection open, as a page leaves it.
    httplib::Client page("127.0.0.1", bridge.port());
    page.set_keep_alive(true);
    (void)page.Post("/invoke/class_list", bridge_headers, "{}", "application/json");
    const auto stop_started = Clock::now();
    bridge.stop();
    const std::chrono::duration<double, std::milli> stop_took = Clock::now() - stop_started;
    std::printf("  stop with a page connected: %.1f ms\n", stop_took.count());
    bench::print_row({std::string("bridge stop with a page connected, after the ") + size.title,
                      bench::fixed(stop_took.count(), 1) + " ms", "-",
                      bench::fixed(stop_took.count(), 1) + " ms", "-", 1, "-", true, false});

    echo.stop();
    nagle.stop();
    echo_thread.join();
    nagle_thread.join();
  }
  return 0;
}
