// The Claude Code provider of the running program, and the Claude Code command lines besides the
// one-shot line: the agent run (with its web variant), the usage probe and the picture run, each
// with the check it must pass before anything is started. A check gives nothing or the broken
// rule's sentence, which the caller turns into the refusal error naming the manifest in force.
// Thread rule: pure functions; the maker's provider is a CliProvider.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "providers/ai_runtime.h"
#include "providers/cli_manifest.h"
#include "providers/internal/cli_policy.h"
#include "providers/provider.h"

namespace mireudam::ai {

std::unique_ptr<Provider> make_claude_cli_provider(const CliManifest& section,
                                                   const ProviderContext& context);

// The tools of the program's own tool server appear to Claude Code under this prefix.
inline constexpr std::string_view kOwnToolPrefix = "mcp__mrd__";

std::span<const RequiredArg> claude_agent_required_args();
std::span<const std::string_view> claude_agent_refused_flags();
std::span<const RequiredArg> claude_picture_required_args();

// The agent line: stream-json with partial messages, the run's tool-server configuration as the
// only tool source, and only the program's own tools allowed.
Args claude_agent_args(const std::optional<std::string>& model,
                       const std::optional<std::string>& effort,
                       const std::optional<std::filesystem::path>& system_prompt_file,
                       const std::filesystem::path& mcp_config,
                       const std::vector<std::string>& tool_names);
// The web variant: web search and fetch, asking the program's permit tool before each.
Args claude_agent_tool_args(Args args);
// `folder` is the run folder that must hold the tool-server configuration.
Result<void> check_claude_user_args(const Args& args, const std::filesystem::path& folder);
Result<void> check_claude_tool_args(const Args& args, const std::filesystem::path& folder);

// The usage probe: a tiny streamed run on the smallest model, read only for its rate-limit
// windows; its check refuses every reserved flag and needs each of its nine flags and values.
Args claude_status_args();
Result<void> check_claude_usage_args(const Args& args);

Args claude_picture_args(const std::optional<std::string>& model,
                         const std::optional<std::string>& effort);
// The one standard-input line of a picture run: the pictures (base64 JPEG, as given) and then
// the instruction, as compact JSON with keys in ascending order.
std::string claude_picture_message(const std::vector<std::string>& pictures,
                                   const std::string& instruction);
Result<void> check_claude_picture_args(const Args& args);
// DISABLE_AUTOUPDATER, DISABLE_TELEMETRY, CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC, each "1".
std::vector<std::pair<std::string, std::string>> claude_quiet_env();

}  // namespace mireudam::ai
