/*
 * Works out how to install or log in to the Claude and Codex command line tools, without running
 * anything itself. locate_tools_snapshot gathers what the machine has, and build_connect_plan
 * turns that snapshot into either a guide page or a console command. connect_plan_view describes
 * the plan as JSON, with a quoted command line meant for display. The program and its arguments
 * stay separate in the plan, so quoting affects only the shown text.
 */
#include "aisetup/internal/connect_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "json/json_scalar_read.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

// Looks for npm's script in three places and returns the first hit: npm on the PATH, the tree that
// node belongs to, then the fixed locations from the context.
std::optional<fs::path> find_npm_cli(const LocatorContext& context, const fs::path& node) {
  if (auto npm = find_on_path("npm", env_var_text(context, "PATH"))) {
    std::error_code error;
    // npm on the PATH is often a symlink to the script. Links are resolved, and anything not
    // ending in npm-cli.js, such as a shell wrapper, is passed over because node has to be able to
    // run the result.
    const fs::path real = fs::canonical(*npm, error);
    if (!error && real.filename() == "npm-cli.js") return real;
  }
  // Goes from bin up to the prefix: /usr/bin/node leads to
  // /usr/lib/node_modules/npm/bin/npm-cli.js.
  const fs::path prefixed =
      node.parent_path().parent_path() / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js";
  if (is_file(prefixed)) return prefixed;
  for (const fs::path& fixed : context.npm_cli_locations) {
    if (is_file(fixed)) return fixed;
  }
  return std::nullopt;
}

namespace {

// Any provider other than Codex is taken as Claude Code here, so other providers have to be turned
// away first, as build_connect_plan does.
std::string_view tool_name(storage::ProviderId provider) {
  return provider == storage::ProviderId::kCodexCli ? "Codex" : "Claude Code";
}

std::string_view npm_package(storage::ProviderId provider) {
  return provider == storage::ProviderId::kCodexCli ? "@openai/codex" : "@anthropic-ai/claude-code";
}

bool is_safe_shell_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

// Returns only the words after the program name. The device code choice matters for Codex alone;
// Claude gets the same words either way.
std::vector<std::string> cli_login_args(storage::ProviderId provider, bool device_code) {
  if (provider != storage::ProviderId::kCodexCli) return {"auth", "login", "--claudeai"};
  if (device_code) return {"login", "--device-auth"};
  return {"login"};
}

// The arguments are for node, so the npm script comes first. With home /home/a the prefix is
// /home/a/.local, which keeps the install inside the user's own folder.
std::vector<std::string> npm_install_args(const fs::path& npm_cli, const fs::path& home,
                                          storage::ProviderId provider) {
  std::vector<std::string> args{npm_cli.string(), "i", "-g", "--prefix", (home / ".local").string()};
  if (provider == storage::ProviderId::kClaudeCli) {
    args.push_back("--allow-scripts=" + std::string(npm_package(provider)));
  }
  args.emplace_back(npm_package(provider));
  return args;
}

ToolsSnapshot locate_tools_snapshot(const LocatorContext& context, const CliManifest& claude,
                                    const CliManifest& codex) {
  ToolsSnapshot snapshot;
  // Node and the npm script are set together or not at all, since an install needs both.
  if (auto node = find_node_exe(context)) {
    if (auto npm_cli = find_npm_cli(context, *node)) {
      snapshot.node = std::move(node);
      snapshot.npm_cli = std::move(npm_cli);
    }
  }
  if (auto home = env_var_text(context, "HOME")) snapshot.home = fs::path(*home);
  snapshot.claude = search_cli_candidates(
      context, claude.binary, cli_program_rule(storage::ProviderId::kClaudeCli));
  snapshot.codex = search_cli_candidates(context, codex.binary,
                                         cli_program_rule(storage::ProviderId::kCodexCli));
  return snapshot;
}

std::string cli_install_guide_url(storage::ProviderId provider) {
  if (provider == storage::ProviderId::kCodexCli) return "https://developers.openai.com/codex/cli";
  return "https://docs.anthropic.com/en/docs/claude-code/setup";
}

// Providers other than Claude and Codex are refused before anything else. An install that lacks
// node, npm or the home folder becomes a guide page, while a login without the tool is an error
// that offers the install action.
Result<ConnectPlan, AiError> build_connect_plan(storage::ProviderId provider, SetupAction action,
                                                const ToolsSnapshot& snapshot) {
  if (provider != storage::ProviderId::kClaudeCli && provider != storage::ProviderId::kCodexCli) {
    return fail(AiError{AiErrorCode::kUnknown, "이 AI는 설치·로그인 버튼이 없어요.", std::nullopt,
                        false, std::nullopt});
  }
  if (action == SetupAction::kInstall) {
    // npm's global folder belongs to root here: the teacher's own prefix is ~/.local.
    if (!snapshot.node || !snapshot.npm_cli || !snapshot.home) {
      return ConnectPlan(GuidePage{cli_install_guide_url(provider)});
    }
    return ConnectPlan(ConsoleCommand{
        *snapshot.node, npm_install_args(*snapshot.npm_cli, *snapshot.home, provider)});
  }
  const std::optional<CliCandidate>& tool =
      provider == storage::ProviderId::kCodexCli ? snapshot.codex : snapshot.claude;
  if (!tool) {
    return fail(AiError{AiErrorCode::kNotInstalled,
                        fmt::format("{}가 설치되어 있지 않아요. 먼저 설치해 주세요.",
                                    tool_name(provider)),
                        std::nullopt, false, AiAction::kInstall});
  }
  // The candidate's own arguments stay in front and the login words follow, so a tool that is
  // started through another program still works.
  ConsoleCommand command{tool->program, tool->args};
  for (std::string& arg : cli_login_args(provider, false)) command.args.push_back(std::move(arg));
  return ConnectPlan(std::move(command));
}

nlohmann::ordered_json connect_plan_view(const ConnectPlan& plan, storage::ProviderId provider,
                                         SetupAction action) {
  nlohmann::ordered_json view;
  view["provider"] = std::string(json::enum_name(provider));
  view["action"] = action == SetupAction::kInstall ? "install" : "login";
  // A page carries its own address; a command shows the provider's guide as its source instead.
  if (const auto* page = std::get_if<GuidePage>(&plan)) {
    view["kind"] = "page";
    view["sourceUrl"] = page->url;
    return view;
  }
  const auto& command = std::get<ConsoleCommand>(plan);
  view["kind"] = "window";
  view["commandLine"] = display_command_line(command.program, command.args);
  view["sourceUrl"] = cli_install_guide_url(provider);
  return view;
}

// Text made only of plain characters stays as it is. Everything else, including the empty string,
// is put in single quotes so that it remains one argument.
std::string quote_shell_arg(std::string_view text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), is_safe_shell_char)) {
    return std::string(text);
  }
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
      // quote added and the quoting reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string display_command_line(const fs::path& program, const std::vector<std::string>& args) {
  std::string line = quote_shell_arg(program.string());
  for (const std::string& arg : args) {
    line += ' ';
    line += quote_shell_arg(arg);
  }
  return line;
}

// Accepts an absolute path whose last part is one of four names, ignoring ASCII case:
// /opt/bin/Claude.EXE passes, while a bare node or /usr/bin/npm does not.
bool allowed_console_program(const fs::path& program) {
  if (!program.is_absolute()) return false;
  std::string name = program.filename().string();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name == "node" || name == "claude" || name == "claude.exe" || name == "codex";
}

}  // namespace mireudam::ai
