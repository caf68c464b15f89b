/*
 * Builds the argument lists for the runs of the Claude Code tool (agent, picture and status) and
 * checks such lists before use. An agent line comes from claude_agent_args and, when it needs web
 * tools, then goes through claude_agent_tool_args; check_claude_user_args judges the first form
 * and check_claude_tool_args the second. The checks compare a line with fixed tables of required
 * arguments, so a builder and its table have to change together. The tables are not changed after
 * start-up, and each function works on its arguments alone.
 */
#include "providers/internal/claude_cli.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "providers/internal/cli_provider.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

// claude_agent_args has to produce each of these pairs, or check_claude_user_args refuses the
// program's own line. The third field is true exactly on the rows that name a value.
constexpr std::array<RequiredArg, 9> kAgentRequired{{
    {"-p", std::nullopt, false},
    {"--output-format", "stream-json", true},
    {"--verbose", std::nullopt, false},
    {"--include-partial-messages", std::nullopt, false},
    {"--restricted", std::nullopt, false},
    {"--tools", "", true},
    {"--strict-mcp-config", std::nullopt, false},
    {"--no-session-persistence", std::nullopt, false},
    {"--permission-prompts", "none", true},
}};

// The agent run sets its tool server and its tools itself, and checks their values.
constexpr std::array<std::string_view, 2> kAgentOwn{"--mcp-config", "--allowedTools"};
// The provider's forbidden flags minus the two in kAgentOwn, which an agent line must carry and
// whose values check_mcp_config and check_allowed_tools judge instead.
const std::vector<std::string_view> kAgentRefused =
    forbidden_flags_except(storage::ProviderId::kClaudeCli, kAgentOwn);

// Differs from the agent table in two rows: the input is stream-json as well, because the pictures
// arrive as a message, and partial messages are not required.
constexpr std::array<RequiredArg, 9> kPictureRequired{{
    {"-p", std::nullopt, false},
    {"--input-format", "stream-json", true},
    {"--output-format", "stream-json", true},
    {"--verbose", std::nullopt, false},
    {"--restricted", std::nullopt, false},
    {"--tools", "", true},
    {"--strict-mcp-config", std::nullopt, false},
    {"--no-session-persistence", std::nullopt, false},
    {"--permission-prompts", "none", true},
}};

// Pins the model to haiku, so check_claude_usage_args needs no separate check of model and effort.
constexpr std::array<RequiredArg, 9> kUsageRequired{{
    {"-p", std::nullopt, false},
    {"--output-format", "stream-json", true},
    {"--verbose", std::nullopt, false},
    {"--restricted", std::nullopt, false},
    {"--tools", "", true},
    {"--strict-mcp-config", std::nullopt, false},
    {"--no-session-persistence", std::nullopt, false},
    {"--permission-prompts", "none", true},
    {"--model", "haiku", true},
}};

// Compared as one exact string: the same two names in the other order, or with a space after the
// comma, are refused by check_claude_tool_args.
constexpr std::string_view kWebTools = "WebSearch,WebFetch";
constexpr std::string_view kPermitTool = "mcp__mrd__permit";

std::string path_text(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

// An unset option adds neither the flag nor an empty value.
void append_model_effort(Args& args, const std::optional<std::string>& model,
                         const std::optional<std::string>& effort) {
  if (model) args.insert(args.end(), {"--model", *model});
  if (effort) args.insert(args.end(), {"--effort", *effort});
}

// "mcp__mrd__" followed by one or more of "a"–"z" and "_".
bool own_tool_name(std::string_view item) {
  // The size test refuses the bare prefix, which would name no tool. Digits and capitals fail in
  // the loop below, so a tool named "page2" could not pass check_allowed_tools.
  if (!item.starts_with(kOwnToolPrefix) || item.size() == kOwnToolPrefix.size()) return false;
  for (const char c : item.substr(kOwnToolPrefix.size())) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// The first item of the comma-separated list that is not one of the program's own tools.
bool has_foreign_tool_name(std::string_view list) {
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = list.find(',', at);
    // Spaces around an item are dropped, so "mcp__mrd__find, Bash" gives "mcp__mrd__find" and then
    // "Bash", which lacks the prefix and makes the list foreign. An empty item, as after a
    // trailing comma, counts as foreign too.
    const std::string_view item =
        text::trim_white_space(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (!own_tool_name(item)) return true;
    if (comma == std::string_view::npos) return false;
    at = comma + 1;
  }
}

Result<void> check_mcp_config(const Args& args, const std::filesystem::path& folder) {
  auto value = take_flag_value(args, "--mcp-config");
  if (!value) return fail(std::move(value).error());
  // The comparison is purely textual: nothing is resolved or opened. With the folder /w,
  // "/w/a.json" passes, while "/w/sub/a.json", "/w/../w/a.json" and "/w/.json" (a name without an
  // extension) fail. A folder passed with a trailing slash would match no file.
  const std::filesystem::path file(*value);
  // Paths on Linux tell letter case apart, so the folder must match exactly, part by part.
  if (!file.has_parent_path() || file.parent_path() != folder || file.extension() != ".json") {
    return fail("'--mcp-config'는 AI 작업 폴더의 설정 파일만 가리킬 수 있습니다");
  }
  return {};
}

Result<void> check_allowed_tools(const Args& args) {
  auto value = take_flag_value(args, "--allowedTools");
  if (!value) return fail(std::move(value).error());
  if (text::trim_white_space(*value).empty() || has_foreign_tool_name(*value)) {
    return fail(fmt::format("'--allowedTools'에는 앱의 도구({}…)만 쓸 수 있습니다", kOwnToolPrefix));
  }
  return {};
}

// Passes on the error of take_flag_value when the value cannot be taken; the given sentence is
// used only for a value that differs from the wanted one.
Result<void> require_value(const Args& args, std::string_view flag, std::string_view wanted,
                           std::string sentence) {
  auto value = take_flag_value(args, flag);
  if (!value) return fail(std::move(value).error());
  if (*value != wanted) return fail(std::move(sentence));
  return {};
}

}  // namespace

std::unique_ptr<Provider> make_claude_cli_provider(const CliManifest& section,
                                                   const ProviderContext& context) {
  CliSetup setup{storage::ProviderId::kClaudeCli, section, context.manifest_source};
  return std::make_unique<CliProvider>(std::move(setup), program_cli_services(context),
                                       context.override_active);
}

// The spans view objects that live as long as the program, so callers may keep them.
std::span<const RequiredArg> claude_agent_required_args() { return kAgentRequired; }
std::span<const std::string_view> claude_agent_refused_flags() { return kAgentRefused; }
std::span<const RequiredArg> claude_picture_required_args() { return kPictureRequired; }

// Each flag and each value is an element of its own. The names "find" and "read" become the single
// value "mcp__mrd__find,mcp__mrd__read"; with no names the value is empty and check_allowed_tools
// refuses the line.
Args claude_agent_args(const std::optional<std::string>& model,
                       const std::optional<std::string>& effort,
                       const std::optional<std::filesystem::path>& system_prompt_file,
                       const std::filesystem::path& mcp_config,
                       const std::vector<std::string>& tool_names) {
  std::string tools;
  for (const std::string& name : tool_names) {
    if (!tools.empty()) tools += ",";
    tools += fmt::format("{}{}", kOwnToolPrefix, name);
  }
  Args args{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
            "--restricted", "--tools", "", "--strict-mcp-config", "--mcp-config",
            path_text(mcp_config), "--allowedTools", tools, "--no-session-persistence",
            "--permission-prompts", "none"};
  append_model_effort(args, model, effort);
  if (system_prompt_file) args.insert(args.end(), {"--system-prompt-file", path_text(*system_prompt_file)});
  return args;
}

// Expects a line from claude_agent_args, since it overwrites the values of flags already there and
// adds only the permit tool. The loop stops one short of the end because it writes to the element
// after the flag.
Args claude_agent_tool_args(Args args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--tools") args[i + 1] = std::string(kWebTools);
    if (args[i] == "--permission-prompts") args[i + 1] = "host";
  }
  args.insert(args.end(), {"--permission-prompt-tool", std::string(kPermitTool)});
  return args;
}

// The first failing check decides the sentence returned: refused flags, then required ones, then
// the values.
Result<void> check_claude_user_args(const Args& args, const std::filesystem::path& folder) {
  if (auto checked = check_refused_flags(args, kAgentRefused); !checked) return checked;
  if (auto checked = check_required_args(args, kAgentRequired); !checked) return checked;
  if (auto checked = check_mcp_config(args, folder); !checked) return checked;
  if (auto checked = check_allowed_tools(args); !checked) return checked;
  return check_claude_effort_model_args(args);
}

Result<void> check_claude_tool_args(const Args& args, const std::filesystem::path& folder) {
  // These three values must be checked before the plain line is built, because building it
  // discards them; otherwise any tool list would pass as the plain one.
  if (auto checked = require_value(args, "--tools", kWebTools,
                                   fmt::format("'--tools'는 {}만 쓸 수 있습니다", kWebTools));
      !checked) {
    return checked;
  }
  if (auto checked = require_value(args, "--permission-prompts", "host",
                                   "'--permission-prompts'는 host만 쓸 수 있습니다");
      !checked) {
    return checked;
  }
  if (auto checked = require_value(args, "--permission-prompt-tool", kPermitTool,
                                   "'--permission-prompt-tool'은 앱의 확인 도구만 쓸 수 있습니다");
      !checked) {
    return checked;
  }
  // The plain line the web line stands for: no web tools, no prompts, no permit tool.
  Args plain;
  // Turns "--permission-prompts host --permission-prompt-tool mcp__mrd__permit" back into
  // "--permission-prompts none", and gives --tools its plain value, so that the web line meets the
  // same table and value checks as a plain one. A flag standing last is copied without reading
  // past the end.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--permission-prompt-tool") {
      ++i;
      continue;
    }
    plain.push_back(args[i]);
    if ((args[i] == "--tools" || args[i] == "--permission-prompts") && i + 1 < args.size()) {
      plain.push_back(args[i] == "--tools" ? "" : "none");
      ++i;
    }
  }
  return check_claude_user_args(plain, folder);
}

// Must keep every pair of kUsageRequired, the model included.
Args claude_status_args() {
  return {"-p", "--output-format", "stream-json", "--verbose", "--restricted", "--tools", "",
          "--strict-mcp-config", "--no-session-persistence", "--permission-prompts", "none",
          "--model", "haiku"};
}

Args claude_picture_args(const std::optional<std::string>& model,
                         const std::optional<std::string>& effort) {
  Args args{"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
            "--restricted", "--tools", "", "--strict-mcp-config", "--no-session-persistence",
            "--permission-prompts", "none"};
  append_model_effort(args, model, effort);
  return args;
}

// The pictures must already be base64 text of JPEG data; they are inserted unchanged, in order,
// before the instruction.
std::string claude_picture_message(const std::vector<std::string>& pictures,
                                   const std::string& instruction) {
  // nlohmann::json keeps object keys in ascending byte order; dump() is compact.
  nlohmann::json content = nlohmann::json::array();
  for (const std::string& picture : pictures) {
    content.push_back({{"source", {{"data", picture}, {"media_type", "image/jpeg"}, {"type", "base64"}}},
                       {"type", "image"}});
  }
  content.push_back({{"text", instruction}, {"type", "text"}});
  const nlohmann::json message{{"message", {{"content", content}, {"role", "user"}}},
                               {"parent_tool_use_id", nullptr},
                               {"session_id", "default"},
                               {"type", "user"}};
  // Invalid UTF-8 is replaced instead of making dump() throw. Line breaks in the instruction are
  // escaped, so the message stays on one line.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The whole forbidden list applies, without the exemption agent runs get, since a picture line
// names no tool server or allowed tools.
Result<void> check_claude_picture_args(const Args& args) {
  if (auto checked = check_refused_flags(args, arg_policy(storage::ProviderId::kClaudeCli).forbidden);
      !checked) {
    return checked;
  }
  if (auto checked = check_required_args(args, kPictureRequired); !checked) return checked;
  return check_claude_effort_model_args(args);
}

Result<void> check_claude_usage_args(const Args& args) {
  if (auto checked = check_refused_flags(args, arg_policy(storage::ProviderId::kClaudeCli).forbidden);
      !checked) {
    return checked;
  }
  return check_required_args(args, kUsageRequired);
}

// Only returns the pairs; the caller has to put them into the environment of the tool's process.
std::vector<std::pair<std::string, std::string>> claude_quiet_env() {
  return {{"DISABLE_AUTOUPDATER", "1"},
          {"DISABLE_TELEMETRY", "1"},
          {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
}

}  // namespace mireudam::ai
