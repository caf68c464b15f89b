#include "mcp/tool_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/log_capture.h"
#include "base/version.h"
#include "json/json_read.h"
#include "mcp/client_config.h"
#include "platform/tcp_socket.h"
#include "support/raw_http.h"
#include "tool_server_fixture.h"

namespace mireudam::mcp {
namespace {

using std::chrono::milliseconds;
using testing::bare_bytes;
using testing::post_bytes;
using testing::RawAnswer;
using testing::RawHttp;

std::string fmt_hex(char c) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

class ToolServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start_tool_server(nlohmann::json::parse(kFixtureTools));
    ASSERT_TRUE(started) << started.error().describe();
    server_ = std::make_unique<ToolServer>(std::move(*started));
    path_ = path_of(server_->url);
    port_ = server_->address.port;
    session_ = learn_session(port_, path_);
    ASSERT_EQ(session_.size(), 32u);
  }

  RawAnswer ask(const std::string& bytes) {
    RawHttp client(port_);
    EXPECT_TRUE(client.send(bytes));
    return client.read_answer();
  }

  std::string with_session() const { return session_line(session_); }

  std::unique_ptr<ToolServer> server_;
  std::string path_;
  std::string session_;
  std::uint16_t port_ = 0;
};

struct Row {
  const char* name;
  std::string bytes;
  int status;
  std::optional<std::string> body;  // none: not looked at
  std::vector<std::pair<std::string, std::string>> present;
  std::vector<std::string> absent;
};

TEST_F(ToolServerTest, AnswersEveryRowOfTheTable) {
  log::ScopedCapture capture;
  EchoRun run(server_->calls);
  const std::string s = with_session();
  const std::string parse_error =
      R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  const std::string init_result_tail =
      std::string(R"(,"serverInfo":{"name":"mrd","version":")") + kVersion + "\"}}}";
  const auto initialize = [&](const nlohmann::json& params) {
    return post_bytes(path_, rpc(3, "initialize", params));
  };
  const auto initialized = [&](const char* version) {
    return std::string(
               R"({"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":")") +
           version + "\"" + init_result_tail;
  };
  const std::string padding(
      8'388'608 - std::string(R"({"id":1,"jsonrpc":"2.0","method":"ping","pad":""})").size(), 'x');
  const std::string exact_body =
      R"({"id":1,"jsonrpc":"2.0","method":"ping","pad":")" + padding + "\"}";
  const std::string over_body =
      R"({"id":1,"jsonrpc":"2.0","method":"ping","pad":")" + padding + "x\"}";
  std::string chunked = "POST " + path_ +
                        " HTTP/1.1\r\nhost: 127.0.0.1\r\ntransfer-encoding: chunked\r\n" + s +
                        "\r\n";
  for (int i = 0; i < 9; ++i) chunked += "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  const std::string tools_list =
      std::string(R"({"id":4,"jsonrpc":"2.0","result":{"tools":)") + kFixtureTools + "}}";

  // clang-format off
  const std::vector<Row> rows = {
      {"trailing slash", post_bytes(path_ + "/", rpc(1, "ping"), s), 404, "", {}, {"mcp-session-id", "content-type"}},
      {"query string served", post_bytes(path_ + "?x=1", rpc(1, "ping"), s), 200, R"({"id":1,"jsonrpc":"2.0","result":{}})", {{"mcp-session-id", session_}, {"content-type", "application/json"}}, {"keep-alive", "content-encoding"}},
      {"content type and encoding not looked at", post_bytes(path_, rpc(1, "ping"), s + "content-type: multipart/form-data; boundary=x\r\naccept-encoding: gzip\r\nrange: bytes=0-3\r\n"), 200, R"({"id":1,"jsonrpc":"2.0","result":{}})", {}, {"content-encoding"}},
      {"other letter case", post_bytes("/MCP/" + path_.substr(5), rpc(1, "ping"), s), 404, "", {}, {}},
      {"percent-encoded letter", post_bytes("/mcp/%" + fmt_hex(path_[5]) + path_.substr(6), rpc(1, "ping"), s), 404, "", {}, {}},
      {"GET", bare_bytes("GET", path_, s), 405, "", {{"allow", "POST, DELETE"}}, {"mcp-session-id", "content-type", "keep-alive"}},
      {"GET with origin null", bare_bytes("GET", path_, "origin: null\r\n"), 403, "", {}, {"allow"}},
      {"POST with an origin", post_bytes(path_, rpc(1, "ping"), s + "origin: https://example.org\r\n"), 403, "", {}, {"mcp-session-id"}},
      {"HEAD", bare_bytes("HEAD", path_, s), 405, "", {{"allow", "POST, DELETE"}}, {}},
      {"PUT", bare_bytes("PUT", path_, s), 405, "", {{"allow", "POST, DELETE"}}, {}},
      {"OPTIONS", bare_bytes("OPTIONS", path_, s), 405, "", {{"allow", "POST, DELETE"}}, {}},
      {"PATCH", bare_bytes("PATCH", path_, s), 405, "", {{"allow", "POST, DELETE"}}, {}},
      {"body of exactly the limit", post_bytes(path_, exact_body, s), 200, R"({"id":1,"jsonrpc":"2.0","result":{}})", {}, {}},
      {"one byte over the limit", post_bytes(path_, over_body, s), 413, "", {}, {"mcp-session-id", "content-type"}},
      {"chunked past the limit", chunked, 413, "", {}, {"mcp-session-id"}},
      {"invalid JSON", post_bytes(path_, "{", s), 400, parse_error, {{"content-type", "application/json"}}, {"mcp-session-id"}},
      {"duplicate key", post_bytes(path_, R"({"id":1,"id":2,"method":"ping","jsonrpc":"2.0"})", s), 400, parse_error, {}, {"mcp-session-id"}},
      {"empty batch", post_bytes(path_, "[]", s), 202, "", {{"mcp-session-id", session_}}, {"content-type"}},
      {"not an object", post_bytes(path_, "5", s), 200, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})", {}, {}},
      {"notification", post_bytes(path_, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", s), 202, "", {{"mcp-session-id", session_}}, {"content-type"}},
      {"client answer", post_bytes(path_, R"({"jsonrpc":"2.0","id":7,"result":{}})", s), 202, "", {}, {}},
      {"unknown method", post_bytes(path_, R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", s), 200, R"({"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"})", {}, {}},
      {"initialize echoes an older version", initialize({{"protocolVersion", "2024-11-05"}}), 200, initialized("2024-11-05"), {{"mcp-session-id", session_}}, {}},
      {"initialize echoes an empty version", initialize({{"protocolVersion", ""}}), 200, initialized(""), {{"mcp-session-id", session_}}, {}},
      {"initialize with a number", initialize({{"protocolVersion", 5}}), 200, initialized("2025-06-18"), {}, {}},
      {"initialize without a version", initialize(nlohmann::json::object()), 200, initialized("2025-06-18"), {{"mcp-session-id", session_}}, {}},
      {"initialize in a batch needs the session", post_bytes(path_, "[" + rpc(3, "initialize") + "]"), 400, "", {}, {"mcp-session-id"}},
      {"initialize without id is exempt, unanswered", post_bytes(path_, R"({"jsonrpc":"2.0","method":"initialize"})"), 202, "", {{"mcp-session-id", session_}}, {}},
      {"list without the session", post_bytes(path_, rpc(4, "tools/list")), 400, "", {}, {"mcp-session-id", "content-type"}},
      {"list with another session", post_bytes(path_, rpc(4, "tools/list"), session_line("0123")), 404, "", {}, {"mcp-session-id"}},
      {"list with the session twice", post_bytes(path_, rpc(4, "tools/list"), s + s), 404, "", {}, {}},
      {"list", post_bytes(path_, rpc(4, "tools/list"), s), 200, tools_list, {{"mcp-session-id", session_}}, {}},
      {"call in other letter case", post_bytes(path_, rpc(5, "tools/call", {{"name", "Read_file"}, {"arguments", nlohmann::json::object()}}), s), 200, R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"없는 도구입니다.","type":"text"}],"isError":true}})", {}, {}},
      {"call with the empty name", post_bytes(path_, rpc(5, "tools/call", {{"name", ""}}), s), 200, R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"없는 도구입니다.","type":"text"}],"isError":true}})", {}, {}},
      {"call of a definition without a name", post_bytes(path_, rpc(5, "tools/call", {{"name", "이름 없는 정의"}}), s), 200, R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"없는 도구입니다.","type":"text"}],"isError":true}})", {}, {}},
      {"call with array arguments", post_bytes(path_, rpc(6, "tools/call", {{"name", "read_file"}, {"arguments", {1}}}), s), 200, R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"read_file {}","type":"text"}],"isError":false}})", {}, {}},
      {"call without params", post_bytes(path_, R"({"jsonrpc":"2.0","id":6,"method":"tools/call"})", s), 200, R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"없는 도구입니다.","type":"text"}],"isError":true}})", {}, {}},
      {"call without id queues nothing", post_bytes(path_, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"search_files"}})", s), 202, "", {}, {}},
      {"batch", post_bytes(path_, "[" + rpc(1, "ping") + R"(,{"jsonrpc":"2.0","method":"notifications/x"},)" + rpc(4, "tools/list") + "]", s), 200, "[" + std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "," + tools_list + "]", {}, {}},
      {"DELETE without the session", bare_bytes("DELETE", path_), 400, "", {}, {"mcp-session-id"}},
      {"DELETE with another session", bare_bytes("DELETE", path_, session_line("x")), 404, "", {}, {"mcp-session-id"}},
      {"DELETE", bare_bytes("DELETE", path_, s), 200, "", {}, {"mcp-session-id", "content-type"}},
      {"served after DELETE", post_bytes(path_, rpc(1, "ping"), s), 200, R"({"id":1,"jsonrpc":"2.0","result":{}})", {}, {}},
      {"string id", post_bytes(path_, R"({"jsonrpc":"2.0","id":"a","method":"ping"})", s), 200, R"({"id":"a","jsonrpc":"2.0","result":{}})", {}, {}},
      {"large id", post_bytes(path_, R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})", s), 200, R"({"id":12345678901234567890,"jsonrpc":"2.0","result":{}})", {}, {}},
      {"negative id", post_bytes(path_, R"({"jsonrpc":"2.0","id":-5,"method":"ping"})", s), 200, R"({"id":-5,"jsonrpc":"2.0","result":{}})", {}, {}},
      {"null id", post_bytes(path_, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", s), 200, R"({"id":null,"jsonrpc":"2.0","result":{}})", {}, {}},
      {"HTTP/1.0", "POST " + path_ + " HTTP/1.0\r\ncontent-length: " + std::to_string(rpc(1, "ping").size()) + "\r\n" + s + "\r\n" + rpc(1, "ping"), 200, R"({"id":1,"jsonrpc":"2.0","result":{}})", {}, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RawAnswer answer = ask(row.bytes);
    EXPECT_EQ(answer.status, row.status) << answer.received.substr(0, 300);
    if (row.body) {
      EXPECT_EQ(answer.body, *row.body);
    }
    for (const auto& [name, value] : row.present) EXPECT_EQ(answer.header(name), value) << name;
    for (const auto& name : row.absent) EXPECT_FALSE(answer.header(name)) << name;
  }
  EXPECT_EQ(run.taken(), (std::vector<std::string>{"read_file {}"}));

  // Nothing of what the clients sent, nor the secrets, reaches the log.
  for (const std::string& line : capture.lines()) {
    for (const std::string& secret :
         {path_.substr(5), session_, std::string("resources/list"), std::string("read_file"),
          std::string("Read_file"), std::string("example.org"), std::string("2024-11-05")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(ToolServerTest, AnswersPipelinedRequestsInOrderOnOneConnection) {
  RawHttp client(port_);
  ASSERT_TRUE(client.send(post_bytes(path_, rpc(1, "ping"), with_session()) +
                          post_bytes(path_, rpc(2, "ping"), with_session())));
  EXPECT_EQ(client.read_answer().body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(client.read_answer().body, R"({"id":2,"jsonrpc":"2.0","result":{}})");
  // The connection stays open past the library's own count of five.
  for (int id = 3; id < 12; ++id) {
    ASSERT_TRUE(client.send(post_bytes(path_, rpc(id, "ping"), with_session())));
    EXPECT_EQ(client.read_answer().status, 200) << id;
  }
}

TEST_F(ToolServerTest, ClosesAnHttp2PrefaceWithoutAnswer) {
  RawHttp client(port_);
  ASSERT_TRUE(client.send(std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")));
  std::string got = "?";
  EXPECT_TRUE(client.closed_within(milliseconds(5000), &got));
  EXPECT_EQ(got, "");
}

TEST_F(ToolServerTest, StalledAndIdleClientsBlockNobody) {
  RawHttp stalled(port_);
  ASSERT_TRUE(stalled.send("POST " + path_ + " HTTP/1.1\r\ncontent-length: 100\r\n\r\n{\"id\""));
  std::vector<std::unique_ptr<RawHttp>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawHttp>(port_));
  const RawAnswer answer = ask(post_bytes(path_, rpc(1, "ping"), with_session()));
  EXPECT_EQ(answer.status, 200);
  // No read time-out ends the idle ones.
  std::this_thread::sleep_for(milliseconds(5500));
  for (auto& client : idle) {
    ASSERT_TRUE(client->send(post_bytes(path_, rpc(2, "ping"), with_session())));
    EXPECT_EQ(client->read_answer().status, 200);
  }
}

TEST_F(ToolServerTest, SeventeenCallsWaitUntilTheRunTakesThem) {
  constexpr int kCalls = 17;
  std::vector<std::unique_ptr<RawHttp>> clients;
  for (int i = 0; i < kCalls; ++i) {
    clients.push_back(std::make_unique<RawHttp>(port_));
    const nlohmann::json params = {{"name", "read_file"},
                                   {"arguments", {{"path", std::to_string(i)}}}};
    ASSERT_TRUE(
        clients.back()->send(post_bytes(path_, rpc(i, "tools/call", params), with_session())));
  }
  std::this_thread::sleep_for(milliseconds(2000));
  for (auto& client : clients) EXPECT_TRUE(client->quiet_for(milliseconds(1)));

  EchoRun run(server_->calls);
  for (int i = 0; i < kCalls; ++i) {
    const RawAnswer answer = clients[i]->read_answer();
    ASSERT_EQ(answer.status, 200) << i;
    const auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["id"], i);
    EXPECT_EQ(body["result"]["content"][0]["text"],
              "read_file {\"path\":\"" + std::to_string(i) + "\"}");
    EXPECT_EQ(body["result"]["isError"], false);
  }
}

TEST_F(ToolServerTest, DeclinedCallsAnswerThatTheWorkHasEnded) {
  const std::string call = post_bytes(
      path_, rpc(9, "tools/call", {{"name", "search_files"}, {"arguments", {{"q", "x"}}}}),
      with_session());
  const std::string ended =
      R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"작업이 이미 끝났습니다.","type":"text"}],"isError":true}})";
  {
    // The run drops the slot unanswered.
    std::jthread dropper([this](std::stop_token stop) { auto taken = server_->calls.take(stop); });
    EXPECT_EQ(ask(call).body, ended);
  }
  // A whole megabyte of tool text arrives whole.
  {
    const std::string big(1 << 20, 'k');
    std::jthread answerer([this, &big](std::stop_token stop) {
      if (auto taken = server_->calls.take(stop)) taken->reply.send(ToolReply{big, false});
    });
    const auto body = nlohmann::json::parse(ask(call).body);
    EXPECT_EQ(body["result"]["content"][0]["text"], big);
  }
  server_->calls.close();
  EXPECT_EQ(ask(call).body, ended);
}

TEST_F(ToolServerTest, DroppingTheServerEndsEveryConnectionAtOnce) {
  RawHttp waiting(port_);
  ASSERT_TRUE(waiting.send(
      post_bytes(path_, rpc(1, "tools/call", {{"name", "read_file"}}), with_session())));
  std::optional<ToolCall> taken;
  while (!(taken = server_->calls.try_take())) std::this_thread::sleep_for(milliseconds(10));
  RawHttp idle(port_);
  ASSERT_TRUE(idle.send(post_bytes(path_, rpc(2, "ping"), with_session())));
  ASSERT_EQ(idle.read_answer().status, 200);

  const auto started = std::chrono::steady_clock::now();
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
  std::string got = "?";
  EXPECT_TRUE(waiting.closed_within(milliseconds(1000), &got));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(idle.closed_within(milliseconds(1000)));
  EXPECT_TRUE(testing::connection_refused(port_));
  taken->reply.send(ToolReply{"늦은 답", false});  // nobody waits any more
}

TEST_F(ToolServerTest, AClientThatLeavesWhileWaitingDisturbsNoOtherCall) {
  {
    RawHttp leaving(port_);
    ASSERT_TRUE(leaving.send(post_bytes(
        path_, rpc(1, "tools/call", {{"name", "read_file"}, {"arguments", {{"who", "leaving"}}}}),
        with_session())));
    std::this_thread::sleep_for(milliseconds(200));
  }
  std::this_thread::sleep_for(milliseconds(200));
  // The call that was queued is still executed; its reply goes nowhere, and the next call gets
  // its own answer.
  EchoRun run(server_->calls);
  const auto body = nlohmann::json::parse(
      ask(post_bytes(
              path_,
              rpc(2, "tools/call", {{"name", "read_file"}, {"arguments", {{"who", "staying"}}}}),
              with_session()))
          .body);
  EXPECT_EQ(body["result"]["content"][0]["text"], R"(read_file {"who":"staying"})");
}

TEST(ToolServerOwnerTest, ClosesAConnectionOfAnotherAccountUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "the owner check needs root to connect as another account";
  auto started = start_tool_server(nlohmann::json::parse(kFixtureTools));
  ASSERT_TRUE(started);
  const std::uint16_t port = started->address.port;
  const std::string path = path_of(started->url);
  const std::string request = post_bytes(path, rpc(1, "initialize"));
  log::ScopedCapture capture;

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    RawHttp client(port);
    client.send(request);
    std::string got;
    const bool closed = client.closed_within(milliseconds(5000), &got);
    const char verdict = closed && got.empty() ? 'c' : 'a';
    (void)!::write(pipe_fds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char verdict = '?';
  EXPECT_EQ(::read(pipe_fds[0], &verdict, 1), 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'c');
  EXPECT_TRUE(capture.contains("도구 서버: 다른 계정의 연결을 끊음"));
  EXPECT_FALSE(started->calls.try_take());

  RawHttp ours(port);
  ASSERT_TRUE(ours.send(request));
  EXPECT_EQ(ours.read_answer().status, 200);
}

TEST(ToolServerStartTest, EveryServerHasItsOwnPortTokenAndSession) {
  auto first = start_tool_server(nlohmann::json::array());
  auto second = start_tool_server(nlohmann::json::array());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->address.port, second->address.port);
  EXPECT_EQ(first->address.ip, "127.0.0.1");
  EXPECT_EQ(first->url,
            "http://127.0.0.1:" + std::to_string(first->address.port) + path_of(first->url));
  const auto is_token = [](const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  std::vector<std::string> secrets;
  for (auto* server : {&*first, &*second}) {
    const std::string path = path_of(server->url);
    const std::string token = path.substr(5);
    const std::string session = learn_session(server->address.port, path);
    EXPECT_TRUE(is_token(token)) << token;
    EXPECT_TRUE(is_token(session)) << session;
    secrets.push_back(token);
    secrets.push_back(session);
  }
  std::sort(secrets.begin(), secrets.end());
  EXPECT_EQ(std::unique(secrets.begin(), secrets.end()), secrets.end());
}

TEST(LoopbackPeerTest, TellsLoopbackAddresses) {
  const struct {
    const char* ip;
    bool loopback;
  } kCases[] = {{"127.0.0.1", true},         {"127.255.0.1", true}, {"::1", true},
                {"::ffff:127.0.0.1", false}, {"10.0.0.1", false},   {"::2", false},
                {"localhost", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(platform::is_loopback_ip(c.ip), c.loopback);
  }
}

}  // namespace
}  // namespace mireudam::mcp
