// A running tool server for the tests, with fixture definitions and a thread that plays the run.
#pragma once

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcp/tool_server.h"
#include "support/raw_http.h"

namespace mireudam::mcp {

// Two callable definitions and one without a name (listed, not callable); keys sorted, so the
// compact form is what tools/list answers byte for byte.
inline const char* kFixtureTools =
    R"([{"description":"파일을 읽습니다.","inputSchema":{"properties":{"path":{"type":"string"}},"type":"object"},"name":"read_file"},)"
    R"({"description":"자료를 찾습니다.","inputSchema":{"type":"object"},"name":"search_files"},)"
    R"({"description":"이름 없는 정의"}])";

// The run: takes every call and answers "{name} {arguments}" (compact), until told to stop.
class EchoRun {
 public:
  explicit EchoRun(CallReceiver& calls);
  ~EchoRun();
  // Every call taken so far, as "{name} {arguments}".
  std::vector<std::string> taken();

 private:
  std::mutex mu_;
  std::vector<std::string> taken_;  // guarded by mu_
  std::jthread thread_;
};

// The body of a JSON-RPC request.
std::string rpc(const nlohmann::json& id, std::string_view method,
                const nlohmann::json& params = nullptr);

// The header line of the session.
std::string session_line(std::string_view session);

// The session id the server hands out, learned by an initialize request.
std::string learn_session(std::uint16_t port, const std::string& path);

// The path of a server's URL ("/mcp/…").
std::string path_of(const std::string& url);

}  // namespace mireudam::mcp
