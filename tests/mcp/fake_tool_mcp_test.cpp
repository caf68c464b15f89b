// The fake Claude Code and Codex find the run's tool server as the real tools do and talk to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mcp/client_config.h"
#include "mcp/tool_server.h"
#include "support/fake_tool_calls.h"
#include "tool_server_fixture.h"
#include "util/base64.h"

namespace mireudam::mcp {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, a live tool server and a run that echoes calls back as text. The
// fake program is then started as a separate process, works through the script in that folder and
// logs its exchanges, which the test reads back and compares step by step. Both client modes share
// the script and differ in how they are told about the server.
class FakeToolMcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart. Leftovers under the same name are
    // removed first, so an old log can't be counted as a new call.
    folder_ = fs::temp_directory_path() /
              ("mrd-fake-mcp-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    auto started = start_tool_server(nlohmann::json::parse(kFixtureTools));
    ASSERT_TRUE(started);
    server_ = std::make_unique<ToolServer>(std::move(*started));
    // The run is built on the server's call queue, so the server must exist first and outlive it.
    run_ = std::make_unique<EchoRun>(server_->calls);
    // The stream is a temporary that closes at the end of the statement, so the script is
    // completely on disk before the fake starts.
    std::ofstream(folder_ / "script") << "mcp-init\nmcp-list\n"
                                         "mcp-call read_file {\"path\":\"가.txt\"}\n"
                                         "mcp-parallel 3 search_files {\"q\":\"x\"}\n"
                                         "mcp-call write_draft {}\nmcp-delete\n";
  }
  void TearDown() override {
    // Reverse order of creation: the run uses the server's calls and has to go before the server
    // does.
    run_.reset();
    server_.reset();
    fs::remove_all(folder_);
  }

  // Runs the fake as `name` with `args`; its one logged call.
  nlohmann::json run_tool(const std::string& name, const std::string& args) {
    const fs::path program = folder_ / name;
    // The copy carries the client's name, and its path is also the key by which the logged calls
    // are found afterwards.
    fs::copy_file(MIREUDAM_FAKE_TOOL, program, fs::copy_options::overwrite_existing);
    // The paths are wrapped in single quotes for the shell and so must not contain one. The
    // arguments go in as they are, which leaves their quoting to the caller.
    const std::string command = "cd '" + folder_.string() + "' && MRD_FAKE_TOOL_SCRIPT='" +
                                (folder_ / "script").string() + "' '" + program.string() + "' " +
                                args;
    EXPECT_EQ(std::system(command.c_str()), 0);
    const auto calls = testing::fake_tool_calls(program);
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? nlohmann::json() : calls.front();
  }

  // The exchanges of a call with their bodies decoded.
  static std::vector<nlohmann::json> exchanges(const nlohmann::json& call) {
    std::vector<nlohmann::json> out;
    // Taken by value so that decoding changes a copy. The caller still needs the logged call in
    // its encoded form for a later check.
    for (auto exchange : call.at("mcp")) {
      for (const char* body : {"requestBody", "body"}) {
        // A body that isn't valid base64 becomes "?", which is no JSON and makes the parse of that
        // exchange fail visibly.
        exchange[body] = util::base64_decode(exchange[body].get<std::string>()).value_or("?");
      }
      out.push_back(std::move(exchange));
    }
    return out;
  }

  // Checks a log by position: 0 and 1 open the session, 2 lists the tools, 3 is the single call
  // and 4 to 6 are the parallel ones. Claude adds the refused call at 7, so the end of the session
  // is read from the back of the log, which fits both lengths.
  void expect_whole_conversation(const nlohmann::json& call, bool codex) {
    const auto log = exchanges(call);
    // initialize, initialized, list, one call, three at once, then (Claude only) the call of a
    // tool that Codex was not told about, and the end of the session.
    ASSERT_EQ(log.size(), codex ? 8u : 9u);
    EXPECT_EQ(log[0].at("status"), 200);
    // The initialized message is a notification, so it is accepted with 202 and has no result to
    // compare.
    EXPECT_EQ(log[1].at("status"), 202);
    const auto listed = nlohmann::json::parse(log[2].at("body").get<std::string>());
    EXPECT_EQ(listed["result"]["tools"], nlohmann::json::parse(kFixtureTools));
    const auto called = nlohmann::json::parse(log[3].at("body").get<std::string>());
    EXPECT_EQ(called["result"]["content"][0]["text"], R"(read_file {"path":"가.txt"})");
    // The three calls are identical, so the order in which they finish doesn't matter.
    for (std::size_t i = 4; i < 7; ++i) {
      const auto answer = nlohmann::json::parse(log[i].at("body").get<std::string>());
      EXPECT_EQ(answer["result"]["content"][0]["text"], R"(search_files {"q":"x"})");
    }
    if (!codex) {
      // An unknown tool is answered with an ordinary result marked as an error, not with a
      // protocol error, so the text is found in the same place as for a successful call.
      const auto refused = nlohmann::json::parse(log[7].at("body").get<std::string>());
      EXPECT_EQ(refused["result"]["content"][0]["text"], "없는 도구입니다.");
      EXPECT_EQ(refused["result"]["isError"], true);
    }
    EXPECT_EQ(log.back().at("method"), "DELETE");
    EXPECT_EQ(log.back().at("status"), 200);
    // The headers the real clients send, and the session the server answered with.
    bool has_session = false;
    // Looks at the response headers of the first exchange, where the server hands out the session
    // id. Names are compared in lower case, as the log holds them.
    for (const auto& header : log[0].at("headers")) {
      if (header[0] == "mcp-session-id") has_session = true;
    }
    EXPECT_TRUE(has_session);
    // The list request is used because it follows the handshake, after which a client also states
    // the protocol version.
    const auto& sent = log[2].at("requestHeaders");
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        nlohmann::json({"accept", "application/json, text/event-stream"})),
              sent.end());
    EXPECT_NE(
        std::find(sent.begin(), sent.end(), nlohmann::json({"mcp-protocol-version", "2025-06-18"})),
        sent.end());
    // The Korean file name must survive the trip from the script through the server and back into
    // what the fake received.
    EXPECT_NE(testing::everything_received(call).find("가.txt"), std::string::npos);
  }

  fs::path folder_;
  std::unique_ptr<ToolServer> server_;
  std::unique_ptr<EchoRun> run_;
};

TEST_F(FakeToolMcpTest, ClaudeModeReadsTheConfigurationFile) {
  // Written before the program starts, and closed with the statement, since the fake reads the
  // server address from this file.
  std::ofstream(folder_ / "mcp-config.json") << claude_mcp_config(server_->url);
  const auto call = run_tool("claude", "--strict-mcp-config --mcp-config '" +
                                           (folder_ / "mcp-config.json").string() + "'");
  expect_whole_conversation(call, false);
}

TEST_F(FakeToolMcpTest, CodexModeReadsTheConfigurationOverrides) {
  // The inner double quotes belong to the configuration values and the outer single quotes to the
  // shell. The tool list leaves out write_draft, so the script's call of it is skipped and the log
  // is one entry shorter than in the other mode.
  const auto call = run_tool(
      "codex", "exec -c 'mcp_servers.mrd.url=\"" + server_->url +
                   "\"' -c 'mcp_servers.mrd.enabled_tools=[\"read_file\",\"search_files\"]'");
  expect_whole_conversation(call, true);
}

}  // namespace
}  // namespace mireudam::mcp
