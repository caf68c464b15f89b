#include "tool_server_fixture.h"

#include "mcp/reply_shapes.h"

namespace mireudam::mcp {

EchoRun::EchoRun(CallReceiver& calls)
    : thread_([this, &calls](std::stop_token stop) {
        while (auto call = calls.take(stop)) {
          std::string text = call->name + " " + compact_json(call->arguments);
          {
            std::lock_guard lock(mu_);
            taken_.push_back(text);
          }
          call->reply.send(ToolReply{std::move(text), false});
        }
      }) {}

EchoRun::~EchoRun() = default;

std::vector<std::string> EchoRun::taken() {
  std::lock_guard lock(mu_);
  return taken_;
}

std::string rpc(const nlohmann::json& id, std::string_view method, const nlohmann::json& params) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return message.dump();
}

std::string session_line(std::string_view session) {
  return "mcp-session-id: " + std::string(session) + "\r\n";
}

std::string learn_session(std::uint16_t port, const std::string& path) {
  testing::RawHttp client(port);
  client.send(testing::post_bytes(path, rpc(1, "initialize", {{"protocolVersion", "2025-06-18"}})));
  return client.read_answer().header("mcp-session-id").value_or("");
}

std::string path_of(const std::string& url) {
  const std::size_t start = url.find("/mcp/");
  return start == std::string::npos ? std::string() : url.substr(start);
}

}  // namespace mireudam::mcp
