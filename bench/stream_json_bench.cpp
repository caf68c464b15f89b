// Folding Claude Code's stream-json output, printed: a transcript of about 5 MB made here in the
// shapes the tool prints (mostly Korean text deltas, whole assistant messages, tool results, one
// rate-limit event) goes through apply_stream_event on one thread, and the same lines through a
// bare nlohmann::json::parse for comparison. Target: the fold at 100 MB/s or more in a Release
// build; exits 1 below it. An argument N makes the transcript N KB instead: a quick round that
// only checks the fold still runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "providers/internal/stream_json.h"
#include "util/clock.h"

namespace {

std::vector<std::string> make_transcript(std::size_t bytes) {
  const std::string words[] = {"학생은", "탐구", "활동에서", "자료를", "정리하고", "발표함.", "친구들과",
                               "협력하여", "문제를", "해결하는", "과정을", "보여", "줌."};
  std::vector<std::string> lines;
  std::size_t total = 0;
  std::size_t n = 0;
  auto add = [&](std::string line) {
    total += line.size() + 1;
    lines.push_back(std::move(line));
  };
  add(R"({"type":"system","subtype":"init","tools":["mcp__mrd__read"],"mcp_servers":[{"name":"mrd","status":"connected"}],"model":"claude-sonnet-5"})");
  add(R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":0.4,"resetsAt":1760000000}}}})");
  while (total < bytes) {
    add(R"({"type":"stream_event","event":{"type":"message_start"}})");
    std::string message;
    for (int d = 0; d < 40; ++d, ++n) {
      const std::string piece = words[n % 13] + " ";
      message += piece;
      add(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
          piece + R"("}}})");
    }
    add(R"({"type":"assistant","message":{"model":"claude-sonnet-5","content":[{"type":"text","text":")" + message +
        R"("},{"type":"tool_use","name":"mcp__mrd__read","id":"t)" + std::to_string(n) + R"(","input":{}}]}})");
    add(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t)" + std::to_string(n) +
        R"(","content":")" + message + R"("}]}})");
  }
  add(R"({"type":"result","subtype":"success","is_error":false,"result":"끝","num_turns":3,"duration_ms":1000,"modelUsage":{"claude-sonnet-5":{"outputTokens":900}}})");
  return lines;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5 * 1024;
  const std::vector<std::string> lines = make_transcript(kb * 1024);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  const mireudam::util::FakeClock clock;

  auto start = std::chrono::steady_clock::now();
  mireudam::ai::ClaudeStreamState state;
  std::size_t shown = 0;
  for (const std::string& line : lines) shown += mireudam::ai::apply_stream_event(state, line, clock);
  const double fold = seconds_since(start);

  start = std::chrono::steady_clock::now();
  std::size_t objects = 0;
  for (const std::string& line : lines) objects += nlohmann::json::parse(line).is_object();
  const double bare = seconds_since(start);

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("transcript: %zu lines, %.2f MB (%zu shown, %zu objects, result %s)\n", lines.size(), mb,
              shown, objects, state.result ? "read" : "missing");
  std::printf("fold: %.1f MB/s   bare parse: %.1f MB/s   target: 100 MB/s\n", mb / fold, mb / bare);
  if (!state.result) return 2;
  if (argc > 1) return 0;  // a quick round: its figures mean nothing
  return mb / fold >= 100 ? 0 : 1;
}
