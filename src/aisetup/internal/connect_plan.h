// What the connect buttons of Claude Code and Codex would do: a command to run in a terminal
// window of its own (npm's global install into the teacher's own prefix, or the tool's login), or
// a guide page to open. Built from a fresh snapshot of the tools on this computer; the plan's
// display line is shown to the teacher and is never given to a shell.
// Thread rule: pure functions over their arguments, except locate_tools_snapshot (disk reads).
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json_scalar_read.h"
#include "providers/ai_error.h"
#include "providers/cli_locator.h"
#include "providers/cli_manifest.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

enum class SetupAction { kInstall, kLogin };

// The tools of this computer; `node` and `npm_cli` are both set or both empty.
struct ToolsSnapshot {
  std::optional<std::filesystem::path> node;
  std::optional<std::filesystem::path> npm_cli;
  std::optional<std::filesystem::path> home;  // $HOME, for npm's prefix
  std::optional<CliCandidate> claude;
  std::optional<CliCandidate> codex;
};

// npm's npm-cli.js for `node`: the npm on PATH resolved through its links when that is
// npm-cli.js, else <node's prefix>/lib/node_modules/npm/bin/npm-cli.js, else the context's
// npm_cli_locations.
std::optional<std::filesystem::path> find_npm_cli(const LocatorContext& context,
                                                  const std::filesystem::path& node);

// The tool's own sign-in: Claude Code's subscription login, Codex's browser login or, with
// `device_code`, Codex's device-code login.
std::vector<std::string> cli_login_args(storage::ProviderId provider, bool device_code);

// The arguments of node for npm's global install of the tool into <home>/.local. Claude Code's
// package brings its binary in a platform package and copies it into place by its install
// script, which newer npm runs only when allowed by name: the install allows that one script
// (older npm only warns of the setting), and the locator finds the platform package's binary
// where the script did not run all the same.
std::vector<std::string> npm_install_args(const std::filesystem::path& npm_cli,
                                          const std::filesystem::path& home,
                                          storage::ProviderId provider);

// node (find_node_exe) with npm's npm-cli.js: the npm on PATH resolved through its links when that
// is npm-cli.js, else <node's prefix>/lib/node_modules/npm/bin/npm-cli.js, else the context's
// npm_cli_locations; and both tools by search_cli_candidates. No cache is read or written.
ToolsSnapshot locate_tools_snapshot(const LocatorContext& context, const CliManifest& claude,
                                    const CliManifest& codex);

struct ConsoleCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};
struct GuidePage {
  std::string url;
};
using ConnectPlan = std::variant<ConsoleCommand, GuidePage>;

// The vendor's setup guide of the tool.
std::string cli_install_guide_url(storage::ProviderId provider);

Result<ConnectPlan, AiError> build_connect_plan(storage::ProviderId provider, SetupAction action,
                                                const ToolsSnapshot& snapshot);

// Keys in order: provider, action, kind ("window"/"page"), commandLine (windows only), sourceUrl.
nlohmann::ordered_json connect_plan_view(const ConnectPlan& plan, storage::ProviderId provider,
                                         SetupAction action);

// POSIX shell quoting for display: an argument that is empty or holds anything beyond
// A-Za-z0-9_@%+=:,./- is put in single quotes, an apostrophe written '\''.
std::string quote_shell_arg(std::string_view text);
std::string display_command_line(const std::filesystem::path& program,
                                 const std::vector<std::string>& args);

// Absolute, and the file name (lower-cased) is node, claude, claude.exe or codex.
bool allowed_console_program(const std::filesystem::path& program);

}  // namespace mireudam::ai

namespace mireudam::json {
// The action argument reads "install" or "login" exactly, or {"install": null} / {"login": null}.
template <>
struct EnumNames<ai::SetupAction> {
  static constexpr std::array<std::pair<ai::SetupAction, std::string_view>, 2> kNames{{
      {ai::SetupAction::kInstall, "install"},
      {ai::SetupAction::kLogin, "login"},
  }};
};
}  // namespace mireudam::json
