/*
 * Checks the helpers that prepare proxy exceptions, JSON string literals, text lengths and tool
 * names for the agent command lines. The early tests feed literal inputs and compare exact
 * results. The last one joins the pieces: it starts a tool server, builds the Codex arguments and
 * the Claude MCP configuration from the address it reports, and passes both argument lists to
 * their checkers.
 */
#include "chat/agent/child_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "providers/internal/claude_cli.h"
#include "providers/internal/codex_cli.h"
#include "json/json_read.h"
#include "mcp/client_config.h"
#include "mcp/tool_server.h"

namespace mireudam::chat {
namespace {

TEST(ChildSettingsTest, AddsLoopbackToTheProxyExceptions) {
  using Variables = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Variables variables;
    std::string expected;
  } kCases[] = {
      {"neither set", {}, "127.0.0.1,localhost"},
      {"trimmed, empty dropped", {{"NO_PROXY", " a , ,localhost"}}, "a,localhost,127.0.0.1"},
      {"only the lower-case name", {{"no_proxy", "b.example"}}, "b.example,127.0.0.1,localhost"},
      {"upper case wins", {{"NO_PROXY", "up"}, {"no_proxy", "down"}}, "up,127.0.0.1,localhost"},
      {"capitals do not count", {{"NO_PROXY", "LOCALHOST"}}, "LOCALHOST,127.0.0.1,localhost"},
      {"not UTF-8 falls back", {{"NO_PROXY", "\xff"}, {"no_proxy", "c"}}, "c,127.0.0.1,localhost"},
      {"other separators keep an entry", {{"NO_PROXY", "a;b c,a"}}, "a;b c,a,127.0.0.1,localhost"},
      {"both present", {{"NO_PROXY", "localhost,127.0.0.1"}}, "localhost,127.0.0.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Stands in for the process environment, so the result does not depend on the machine. An
    // unset name must give nullopt, which differs from a variable set to an empty string.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(add_local_no_proxy(lookup), c.expected);
  }
}

TEST(ChildSettingsTest, QuotesATextAsAJsonStringLiteral) {
  const struct {
    std::string text;
    std::string quoted;
  } kCases[] = {
      {"", "\"\""},
      {"a\nb\"c", "\"a\\nb\\\"c\""},
      {"\\\t\r", "\"\\\\\\t\\r\""},
      {"\x01", "\"\\u0001\""},
      {"\x1b", "\"\\u001B\""},
      {"\x7f", "\"\\u007F\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"\xc2\x9f", "\"\\u009F\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},
      {"학생 😀", "\"학생 😀\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.quoted);
    const std::string quoted = quote_json_string(c.text);
    EXPECT_EQ(quoted, c.quoted);
    // Reading the literal back shows that the escapes lose nothing, whichever form was chosen for
    // a character.
    const auto parsed = json::parse_text_unique_keys(quoted);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get<std::string>(), c.text);
  }
  // Kept out of the table because it cannot round-trip: the invalid byte becomes U+FFFD, so
  // parsing would not return the input.
  EXPECT_EQ(quote_json_string("a\xff"), "\"a\xEF\xBF\xBD\"");
}

TEST(ChildSettingsTest, CountsUtf16Units) {
  // The emoji lies outside the basic plane and takes a surrogate pair, so 15,999 + 2 = 16,001
  // units. A Hangul syllable takes one.
  const std::string text = std::string(15'999, 'x') + "😀";
  EXPECT_EQ(utf16_units(text), 16'001u);
  EXPECT_EQ(utf16_units("한글"), 2u);
}

TEST(ChildSettingsTest, TheToolPrefixNamesTheServer) {
  EXPECT_EQ(ai::kOwnToolPrefix, "mcp__" + std::string(mcp::kServerName) + "__");
}

// The address of a real server and the configuration text built from it pass the checks that
// the Claude Code and Codex command lines go through.
TEST(ChildSettingsTest, AServersAddressPassesTheToolLineChecks) {
  auto server = mcp::start_tool_server(nlohmann::json::array());
  ASSERT_TRUE(server);
  const std::filesystem::path folder = "/tmp/mrd-run-folder";
  // The quoted text carries a line break and an escape character, so the checker sees them in
  // their escaped form.
  const auto codex =
      ai::codex_agent_config_args(std::nullopt, std::nullopt, folder, server->url,
                                  {"read_file", "search_files"}, quote_json_string("지시\n\x1b"));
  const auto codex_checked = ai::codex_agent_args(codex, folder);
  EXPECT_TRUE(codex_checked) << codex_checked.error();

  const std::string config = mcp::claude_mcp_config(server->url);
  const auto parsed = json::parse_text_unique_keys(config);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["mcpServers"]["mrd"]["url"], server->url);
  // The text must end at the closing brace, with no line break after it.
  EXPECT_EQ(config.back(), '}');
  const auto claude = ai::claude_agent_args(std::nullopt, std::nullopt, std::nullopt,
                                            folder / "mcp-config.json", {"read_file"});
  const auto claude_checked = ai::check_claude_user_args(claude, folder);
  EXPECT_TRUE(claude_checked) << claude_checked.error();
}

}  // namespace
}  // namespace mireudam::chat
