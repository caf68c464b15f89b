// The tool server's round trip: sequential tools/call requests on one kept-alive connection, the
// run answering each at once with a 200-character text, taking turns with requests to a bare HTTP
// library server whose POST handler echoes a body of the same size (the floor: what the queue,
// the reply slot and the strict parse add is the difference); then seventeen connections calling
// at once.
// Usage: mireudam_mcp_server_bench [rounds]   (default 2000; below 500 the targets are not checked)
// Targets: the median round trip at most 1.5 times the echo's; in no round is a call of the
// seventeen slower than ten times their median.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <barrier>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "mcp/reply_shapes.h"
#include "mcp/tool_server.h"
#include "support/raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using mireudam::testing::post_bytes;
using mireudam::testing::RawHttp;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Figures {
  double median = 0;
  double p99 = 0;
  double max = 0;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99), samples.back()};
}

std::string call_body(int id) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", "echo"}, {"arguments", {{"q", "학생 기록"}}}}}}
      .dump();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mireudam::mcp;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const std::string answer_text(200, 'a');

  auto server = start_tool_server(nlohmann::json::parse(R"([{"name":"echo"}])"));
  if (!server) {
    std::fprintf(stderr, "no server: %s\n", server.error().describe().c_str());
    return 2;
  }
  std::jthread run([&](std::stop_token stop) {
    while (auto call = server->calls.take(stop)) call->reply.send(ToolReply{answer_text, false});
  });
  const std::string url = server->url;
  const std::string path = url.substr(url.find("/mcp/"));
  const std::uint16_t port = server->address.port;
  std::string session;
  {
    RawHttp client(port);
    client.send(post_bytes(path, R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"));
    session = client.read_answer().header("mcp-session-id").value_or("");
  }
  const std::string session_line = "mcp-session-id: " + session + "\r\n";

  // The floor: a bare server echoing a body of the size of the MCP answer.
  const std::string echo_size_body = mireudam::mcp::compact_json(
      mireudam::mcp::rpc_result_json(1, tool_result_json(answer_text, false)));
  httplib::Server bare;
  bare.set_keep_alive_max_count(static_cast<std::size_t>(rounds) + 10);
  bare.set_keep_alive_timeout(60);
  bare.set_tcp_nodelay(true);
  bare.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "application/json");
  });
  const int bare_port = bare.bind_to_any_port("127.0.0.1");
  std::thread bare_thread([&] { bare.listen_after_bind(); });

  // The two round trips take turns, so that both see the same load of the machine.
  std::vector<double> mcp_trips;
  std::vector<double> echo_trips;
  {
    RawHttp client(port);
    RawHttp echo_client(static_cast<std::uint16_t>(bare_port));
    const std::string echo_request = post_bytes("/echo", echo_size_body);
    for (int i = 0; i < rounds; ++i) {
      const std::string request = post_bytes(path, call_body(i), session_line);
      auto start = Clock::now();
      client.send(request);
      const auto answer = client.read_answer();
      mcp_trips.push_back(micros(Clock::now() - start));
      if (answer.status != 200) {
        std::fprintf(stderr, "call %d: status %d\n", i, answer.status);
        return 2;
      }
      start = Clock::now();
      echo_client.send(echo_request);
      const auto echoed = echo_client.read_answer();
      echo_trips.push_back(micros(Clock::now() - start));
      if (echoed.status != 200) {
        std::fprintf(stderr, "echo %d: status %d\n", i, echoed.status);
        return 2;
      }
    }
  }
  bare.stop();
  bare_thread.join();

  // Seventeen connections calling at once, in rounds: in each round every connection sends one
  // call at the same moment and the slowest of the seventeen is compared with their median. Each
  // connection is opened and answered once first (its thread and the peer checks are not a
  // call's round trip).
  constexpr int kConnections = 17;
  const int round_count = std::max(1, rounds / 100);
  std::vector<std::vector<double>> per_round(static_cast<std::size_t>(round_count),
                                             std::vector<double>(kConnections));
  {
    std::barrier together(kConnections);
    std::vector<std::thread> callers;
    for (int c = 0; c < kConnections; ++c) {
      callers.emplace_back([&, c] {
        RawHttp client(port);
        client.send(post_bytes(path, R"({"jsonrpc":"2.0","id":0,"method":"ping"})", session_line));
        client.read_answer();
        for (int r = 0; r < round_count; ++r) {
          const std::string request = post_bytes(path, call_body(c * 1000 + r), session_line);
          together.arrive_and_wait();
          const auto start = Clock::now();
          client.send(request);
          client.read_answer();
          per_round[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
              micros(Clock::now() - start);
        }
      });
    }
    for (auto& caller : callers) caller.join();
  }
  std::vector<double> spreads;
  std::vector<double> parallel;
  for (const auto& samples : per_round) {
    const Figures round = figures(samples);
    spreads.push_back(round.max / round.median);
    parallel.insert(parallel.end(), samples.begin(), samples.end());
  }
  const Figures spread = figures(spreads);

  const Figures mcp = figures(mcp_trips);
  const Figures echo = figures(echo_trips);
  const Figures together = figures(parallel);
  const double ratio = mcp.median / echo.median;
  std::printf("tools/call round trip, %d in a row: median %.1f us, p99 %.1f us\n", rounds,
              mcp.median, mcp.p99);
  std::printf("bare echo round trip, %d in a row:  median %.1f us, p99 %.1f us\n", rounds,
              echo.median, echo.p99);
  std::printf("ratio of the medians: %.2f (target at most 1.5)\n", ratio);
  std::printf(
      "17 connections at once, %d rounds: slowest of a round / its median: worst %.1f, median "
      "%.1f (target at most 10); all %zu calls: median %.1f us, slowest %.1f us\n",
      round_count, spread.max, spread.median, parallel.size(), together.median, together.max);
  if (rounds < 500) return 0;  // a quick round: the figures mean nothing
  return ratio <= 1.5 && spread.max <= 10 ? 0 : 1;
}
