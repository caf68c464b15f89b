// What a command-line tool is told to find the run's tool server: the name every tool knows the
// server by, and the configuration text that Claude Code reads from "mcp-config.json".
// Thread rule: pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::mcp {

// The server's name: in the tools' configuration, in `serverInfo` and in the tool prefix.
inline constexpr std::string_view kServerName = "mrd";

// {"mcpServers":{"mrd":{"type":"http","url":URL}}}, compact, without a line break at the end.
std::string claude_mcp_config(std::string_view url);

}  // namespace mireudam::mcp
