// A tool server with fixture definitions for clients of other languages: prints its URL and the
// definitions (one line each), answers every call with "{name} {arguments}" and ends when its
// standard input closes.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mcp/reply_shapes.h"
#include "mcp/tool_server.h"

int main() {
  using namespace mireudam::mcp;
  const auto tools = nlohmann::json::parse(
      R"([{"description":"파일을 읽습니다.","inputSchema":{"properties":{"path":{"type":"string"}},"type":"object"},"name":"read_file"},)"
      R"({"description":"자료를 찾습니다.","inputSchema":{"type":"object"},"name":"search_files"}])");
  auto server = start_tool_server(tools);
  if (!server) {
    std::cerr << server.error().describe() << "\n";
    return 1;
  }
  std::jthread run([&](std::stop_token stop) {
    while (auto call = server->calls.take(stop)) {
      call->reply.send(ToolReply{call->name + " " + compact_json(call->arguments), false});
    }
  });
  std::cout << server->url << "\n" << compact_json(tools) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  run.request_stop();
  return 0;
}
