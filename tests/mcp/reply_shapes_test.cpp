/*
 * Checks the JSON bodies and HTTP responses of the tool server as exact text, then the order in
 * which a request is refused. The shape tests call the builders directly and need no server. The
 * last test builds a server state by hand and passes requests to the check functions, so no socket
 * is opened.
 */
#include "mcp/reply_shapes.h"

#include <gtest/gtest.h>

#include <optional>

#include "mcp/client_config.h"
#include "mcp/http_checks.h"

namespace mireudam::mcp {
namespace {

// Keys come out in alphabetical order, so "error" stands before "id" and "text" before "type".
// Numbers are written in their shortest form, which turns an id of 1.50 into 1.5. An error that
// can't be tied to a request carries a null id.
TEST(ReplyShapesTest, WritesKeysInOrderAndCompact) {
  EXPECT_EQ(compact_json(tool_result_json("줄\n\"끝\"", false)),
            R"({"content":[{"text":"줄\n\"끝\"","type":"text"}],"isError":false})");
  EXPECT_EQ(compact_json(rpc_error_json(nullptr, -32700, "Parse error")),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(compact_json(rpc_error_json("a", -32601, "Method not found")),
            R"({"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"})");
  EXPECT_EQ(compact_json(rpc_result_json(1.50, nlohmann::json::object())),
            R"({"id":1.5,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(claude_mcp_config("http://127.0.0.1:5/mcp/ab"),
            R"({"mcpServers":{"mrd":{"type":"http","url":"http://127.0.0.1:5/mcp/ab"}}})");
  // Invalid UTF-8 in a tool text is replaced, not thrown.
  EXPECT_EQ(compact_json(tool_result_json("a\xff", true)),
            "{\"content\":[{\"text\":\"a\xEF\xBF\xBD\",\"type\":\"text\"}],\"isError\":true}");
}

TEST(ReplyShapesTest, SetsContentTypeAndSessionOnlyWhereTheyBelong) {
  // An absent body also means no content type. A session value with a line feed or a delete
  // character is left out completely, because a line break in a header value could start a new
  // header; a tab is allowed and kept.
  const struct {
    const char* name;
    std::optional<nlohmann::json> body;
    std::optional<std::string_view> session;
    std::string expected_body;
    std::optional<std::string> content_type;
    std::optional<std::string> session_header;
  } kCases[] = {
      {"answer", nlohmann::json{{"a", 1}}, "s1", R"({"a":1})", "application/json", "s1"},
      {"accepted", std::nullopt, "s1", "", std::nullopt, "s1"},
      {"refusal", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
      {"tab allowed", std::nullopt, "a\tb", "", std::nullopt, "a\tb"},
      {"line feed", std::nullopt, "a\nb", "", std::nullopt, std::nullopt},
      {"delete character", std::nullopt, "a\x7f", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The status is the same for all cases, which shows that the headers depend on the body and
    // the session alone.
    const auto response = tool_http_response(202, c.body, c.session);
    EXPECT_EQ(response.status, 202);
    EXPECT_EQ(response.body, c.expected_body);
    EXPECT_EQ(response.header("content-type"), c.content_type);
    EXPECT_EQ(response.header("mcp-session-id"), c.session_header);
  }
}

TEST(ToolServerHttpTest, ChecksPathOriginMethodInThatOrder) {
  auto [sender, receiver] = make_call_queue();
  const ToolServerState state{"/mcp/0f", {"t"}, "s", nlohmann::json::array(), sender};
  // Several rows break more than one rule, so the status tells which check came first: a wrong
  // path with an origin gives 404, and a GET with an origin gives 403 before the method can give
  // 405. The path is compared exactly, with case kept and %30 not decoded, but a query is ignored.
  // An empty status means the request passes these checks.
  const struct {
    const char* method;
    const char* target;
    bool origin;
    std::optional<int> status;
  } kCases[] = {
      {"GET", "/mcp/0F", true, 404},    {"GET", "/mcp/0f", true, 403},
      {"GET", "/mcp/0f", false, 405},   {"FOO", "/mcp/0f", false, 405},
      {"POST", "/mcp/0f?a", false, {}}, {"DELETE", "/mcp/0f", false, {}},
      {"POST", "", false, 404},         {"POST", "/mcp/%30f", false, 404},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const auto refusal = tool_request_refusal(state, c.method, c.target, c.origin);
    EXPECT_EQ(refusal ? std::optional<int>(refusal->status) : std::nullopt, c.status);
  }
  // A body too large is refused before it is looked at, whatever it holds.
  ToolHttpRequest request{"POST", "/mcp/0f", {{"Mcp-Session-Id", "s"}}, "{}", true};
  EXPECT_EQ(tool_server_http(state, request, {})->status, 413);
  // The same request with the flag cleared and a valid ping gets 200, so the 413 came from the
  // size alone. The session header is written with capitals here and is still recognised.
  request.body_too_large = false;
  request.body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  EXPECT_EQ(tool_server_http(state, request, {})->status, 200);
}

}  // namespace
}  // namespace mireudam::mcp
