// The fake tool's MCP client: it finds the run's tool server exactly as the real tools do (Claude
// Code: the file after "--mcp-config", read as JSON, `mcpServers.mrd` of type "http" and its
// "url"; Codex: the "-c" value `mcp_servers.mrd.url="…"` read as a TOML basic string, and
// `mcp_servers.mrd.enabled_tools` the same way), sends the headers the real clients send, and
// keeps every request and answer for the calls log. Plain sockets, one connection per request.
// Thread rule: post() may run on several threads at once once the session is known.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake_tool {

struct McpExchange {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> request_headers;
  std::string request_body;
  bool answered = false;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class FakeMcpClient {
 public:
  // Reads the server's address from the tool's arguments; found() is false without one.
  explicit FakeMcpClient(const std::vector<std::string>& args);

  bool found() const { return port_ != 0; }
  // Whether Codex would offer `name` (always true in Claude mode or without the setting).
  bool offers(const std::string& name) const;

  // initialize with protocol version "2025-06-18" and a clientInfo, then the initialized notice.
  void initialize();
  McpExchange post(const std::string& body);
  McpExchange remove();

  // Every exchange so far, as a JSON array (bodies in base64).
  nlohmann::json log() const;

 private:
  McpExchange send(McpExchange exchange);

  std::string host_;
  int port_ = 0;
  std::string path_;
  std::optional<std::vector<std::string>> enabled_tools_;
  std::string session_;
  mutable std::mutex mu_;
  std::vector<McpExchange> log_;  // guarded by mu_
};

}  // namespace fake_tool
