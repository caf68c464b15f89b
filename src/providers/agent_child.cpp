/*
 * Runs Claude Code or Codex as the child process of an agent run and interprets what it prints. A
 * run finds the launcher, makes a run folder, builds and checks the argument line, and only then
 * starts the process, whose output lines go to the caller's sender. The caller feeds those lines
 * back into the readers here, and combines them with the child's end to get an answer or an error.
 * Both children are started through the same process runner; they differ in their arguments and in
 * how the system prompt reaches them.
 */
#include "providers/agent_child.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "providers/ai_runtime.h"
#include "providers/ai_work_folder.h"
#include "providers/internal/claude_cli.h"
#include "providers/internal/cli_failure.h"
#include "providers/internal/cli_policy.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/stream_json.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

constexpr std::string_view kClaudeOnly =
    "자료를 직접 읽는 방식과 사진 받아쓰기는 Claude Code에서만 됩니다";
constexpr std::string_view kCodexOnly = "Codex로 자료를 직접 읽는 방식은 Codex CLI에서만 됩니다";

// Arguments the agent line may carry even when the provider's section forbids them. An entry is
// exempt only when it equals one of these exactly.
constexpr std::string_view kClaudeExempt[] = {"--mcp-config", "--allowedTools"};
constexpr std::string_view kCodexExempt[] = {"-c"};

bool is_blank(const std::optional<std::string>& text) {
  return !text || text::trim_white_space(*text).empty();
}

// Blank text becomes none, but other text is returned untrimmed: "  " gives none, while " x "
// keeps its spaces.
std::optional<std::string> given_or_none(const std::optional<std::string>& text) {
  if (is_blank(text)) return std::nullopt;
  return text;
}

Result<AiRunFolder, AiError> new_run_folder(const CliProvider& provider) {
  auto work = cli_run_work_folder(provider, RunOptions{});
  if (!work) return fail(std::move(work).error());
  const CliServices& services = provider.services();
  return make_ai_run_folder(*work, services.clock, services.random);
}

// The app's own part of the line: what follows the launcher's leading arguments.
Result<void, AiError> refuse_forbidden(const CliProvider& provider, const Args& args,
                                       std::span<const std::string_view> exempt) {
  // The exemptions cover entries of the section's list, not the arguments themselves, so an exempt
  // argument can still be refused by a different entry that matches it.
  if (auto checked = first_forbidden_argument(args, provider.setup().section.forbidden_args,
                                              exempt);
      !checked) {
    return fail(cli_refusal(provider.setup(), checked.error()));
  }
  return {};
}

// "NO_PROXY" (both spellings reach the child) with the loopback exceptions, read from the
// environment the child is started from.
std::vector<std::pair<std::string, std::string>> proxy_env(const CliProvider& provider,
                                                           const AgentChildRequest& request) {
  // Without a callback the child gets no proxy variables from here.
  if (!request.no_proxy) return {};
  const EnvironmentSource& environment = provider.services().environment;
  // The lookup holds a reference to the environment source, so the callback should use it during
  // the call and not keep it.
  const platform::VariableLookup lookup = [&environment](const char* name) {
    return environment.get(name);
  };
  const std::string value = request.no_proxy(lookup);
  return {{"NO_PROXY", value}, {"no_proxy", value}};
}

Result<void, AiError> write_run_file(const AgentChildRequest& request,
                                     const std::filesystem::path& path, std::string_view text) {
  if (request.write_file) return request.write_file(path, text);
  return refuse_missing_work_file(path, text);
}

// Only a run that failed as a process is an error here. A child that ended with a nonzero exit
// code still counts as ended; whether it gave an answer is decided later from its output.
Result<AgentChildEnd, AiError> child_end(Result<ProcessOutput, AiError> output) {
  if (!output) return fail(std::move(output).error());
  return AgentChildEnd{std::move(output->stderr_text), output->exit_code};
}

// Steps of the Claude Code child once the run folder exists.
Result<AgentChildEnd, AiError> run_claude_in(const CliProvider& claude, const CliLauncher& located,
                                             const AgentChildRequest& request,
                                             const AiRunFolder& folder, std::stop_token stop,
                                             TextSender lines) {
  const bool has_system = !is_blank(request.system_prompt);
  // The argument line names both files before they exist. They are written only after the line has
  // passed its checks, so a refused line leaves no prompt or configuration on disk.
  const std::filesystem::path system_file = folder.run / "system-prompt.txt";
  const std::filesystem::path config_file = folder.run / "mcp-config.json";
  Args args = claude_agent_args(given_or_none(request.model), given_or_none(request.effort),
                                has_system ? std::optional(system_file) : std::nullopt,
                                config_file, request.tool_names);
  // The web variant adds its arguments first and has a check of its own, so the line is checked in
  // its final form. Anything added to `args` after this point would go unchecked.
  Result<void> checked;
  if (request.web) {
    args = claude_agent_tool_args(std::move(args));
    checked = check_claude_tool_args(args, folder.run);
  } else {
    checked = check_claude_user_args(args, folder.run);
  }
  if (!checked) return fail(cli_refusal(claude.setup(), checked.error()));
  if (auto refused = refuse_forbidden(claude, args, kClaudeExempt); !refused) {
    return fail(refused.error());
  }
  // The same flag decided whether the line names the prompt file, so the file is written exactly
  // when the child is told to read it. It also guarantees that the optional holds a value.
  if (has_system) {
    if (auto written = write_run_file(request, system_file, *request.system_prompt); !written) {
      return fail(written.error());
    }
  }
  if (auto written = write_run_file(request, config_file, request.mcp_config); !written) {
    return fail(written.error());
  }
  // The proxy entries come after the quiet settings; keep both, as the runner receives this one
  // list.
  std::vector<std::pair<std::string, std::string>> env = claude_quiet_env();
  for (auto& pair : proxy_env(claude, request)) env.push_back(std::move(pair));
  // Thinking stays on: the agent plans its tool calls.
  const ClaudeRunOptions options{request.time_limit, true};
  return child_end(run_claude_process(claude, located, args, request.input, options, env, folder,
                                      std::move(stop), std::move(lines)));
}

// Returns the quoted system prompt when Codex can take it as an argument. None means that it is
// blank, that there is no quoting callback, that quoting failed or that the result is too long;
// run_codex_in() then puts a prompt that is not blank into the input instead.
std::optional<std::string> developer_instructions(const AgentChildRequest& request) {
  if (is_blank(request.system_prompt) || !request.quote) return std::nullopt;
  std::optional<std::string> quoted = request.quote(*request.system_prompt);
  if (!quoted) return std::nullopt;
  const std::string_view text = *quoted;
  std::size_t units = 0;
  // Counts UTF-16 units by stepping over UTF-8 sequences, whose first byte gives their length.
  // Sequences of four bytes need a surrogate pair and count as 2, the others as 1. For "a가😀" the
  // lengths are 1, 3 and 4 bytes, so the units are 1 + 1 + 2 = 4. The text must be valid UTF-8 for
  // the count to hold.
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    at += length;
  }
  // The limit applies to the quoted text, so the quotation marks and escapes count too. Exactly
  // 16000 units still fit; 16001 do not.
  if (units > kCodexInstructionUnits) return std::nullopt;
  return quoted;
}

Result<AgentChildEnd, AiError> run_codex_in(const CliProvider& codex, const CliLauncher& located,
                                            const AgentChildRequest& request,
                                            const AiRunFolder& folder, std::stop_token stop,
                                            TextSender lines) {
  const std::optional<std::string> instructions = developer_instructions(request);
  std::string input = request.input;
  // A prompt that could not become an argument goes in front of the input, separated by a blank
  // line, so its instructions still reach the child. Only one of the two routes is used, never
  // both.
  if (!is_blank(request.system_prompt) && !instructions) {
    input = *request.system_prompt + "\n\n" + input;
  }
  // Unlike the Claude line, this one and its checks are given the work folder rather than the run
  // folder, and no run file is written: the server address and the tool names go directly into the
  // arguments.
  Args args = codex_agent_config_args(given_or_none(request.model), given_or_none(request.effort),
                                      folder.work, request.server_url, request.tool_names,
                                      instructions);
  Result<void> checked;
  if (request.web) {
    // As with Claude, the web option changes the line and selects the matching check, so the two
    // must stay together.
    args = enable_live_web_search(std::move(args));
    checked = check_codex_web_search_arg(args, folder.work);
  } else {
    checked = codex_agent_args(args, folder.work);
  }
  if (!checked) return fail(cli_refusal(codex.setup(), checked.error()));
  if (auto refused = refuse_forbidden(codex, args, kCodexExempt); !refused) {
    return fail(refused.error());
  }
  const ClaudeRunOptions options{request.time_limit, true};
  // The runner is shared with Claude Code; passing `codex` as the provider is what makes it a
  // Codex run. The environment additions are only the proxy entries.
  return child_end(run_claude_process(codex, located, args, std::move(input), options,
                                      proxy_env(codex, request), folder, std::move(stop),
                                      std::move(lines)));
}

}  // namespace

Result<void> first_forbidden_argument(const std::vector<std::string>& args,
                                      const std::vector<std::string>& entries,
                                      std::span<const std::string_view> exempt) {
  // Holds views into `entries` and not copies, so `entries` must stay unchanged until the check
  // below is done.
  std::vector<std::string_view> refused;
  for (const std::string& entry : entries) {
    // An empty entry names no argument, so it is dropped before the check.
    if (entry.empty()) continue;
    if (std::find(exempt.begin(), exempt.end(), entry) != exempt.end()) continue;
    refused.emplace_back(entry);
  }
  // Added after the exemptions are applied, so neither the configured list nor `exempt` can switch
  // it off. With entries {"", "-c", "--x"} and "-c" exempt, the list tested is "--x", "--bare".
  refused.emplace_back("--bare");
  return check_refused_flags(args, refused);
}

// Provider and launcher are settled before the folder is made, so a missing program leaves nothing
// behind.
Result<AgentChildEnd, AiError> run_claude_agent_child(const AiRuntime& runtime,
                                                      const AgentChildRequest& request,
                                                      std::stop_token stop, TextSender lines) {
  auto provider = cli_provider_of(runtime, ProviderId::kClaudeCli, kClaudeOnly);
  if (!provider) return fail(std::move(provider).error());
  const CliProvider& claude = **provider;
  auto located = locate_checked(claude);
  if (!located) return fail(std::move(located).error());
  auto folder = new_run_folder(claude);
  if (!folder) return fail(std::move(folder).error());
  // Set up as soon as the folder exists, so that the returns below, failures included, all pass
  // through its cleanup. It must outlive the child, which reads its files from this folder.
  RunFolderGuard guard(folder->run);
  if (request.on_run_folder) request.on_run_folder(folder->run);
  return run_claude_in(claude, *located, request, *folder, std::move(stop), std::move(lines));
}

Result<AgentChildEnd, AiError> run_codex_agent_child(const AiRuntime& runtime,
                                                     const AgentChildRequest& request,
                                                     std::stop_token stop, TextSender lines) {
  auto provider = cli_provider_of(runtime, ProviderId::kCodexCli, kCodexOnly);
  if (!provider) return fail(std::move(provider).error());
  const CliProvider& codex = **provider;
  auto located = locate_checked(codex);
  if (!located) return fail(std::move(located).error());
  // Needs the located launcher, and comes before the folder is made so that a refusal has nothing
  // to clean up.
  if (auto checked = check_codex_features(codex, *located, "자료를 직접 읽는 방식을"); !checked) {
    return fail(checked.error());
  }
  auto folder = new_run_folder(codex);
  if (!folder) return fail(std::move(folder).error());
  // Declared before the callback and the run, so the folder lasts through both and is cleaned up
  // however the run ends.
  RunFolderGuard guard(folder->run);
  if (request.on_run_folder) request.on_run_folder(folder->run);
  return run_codex_in(codex, *located, request, *folder, std::move(stop), std::move(lines));
}

// Keeps the stream parser's types out of the public header.
struct ClaudeAgentStream::State {
  ClaudeStreamState stream;
};

ClaudeAgentStream::ClaudeAgentStream(const AiRuntime& runtime)
    : runtime_(runtime), state_(std::make_unique<State>()) {}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// State.
ClaudeAgentStream::~ClaudeAgentStream() = default;

// The parsed state builds up across calls, so lines must be given in the order the child printed
// them. The other methods read what has been folded in so far.
bool ClaudeAgentStream::apply(std::string_view line) {
  return apply_stream_event(state_->stream, line, runtime_.clock());
}

const std::optional<std::string>& ClaudeAgentStream::model() const {
  return state_->stream.model;
}

const std::string& ClaudeAgentStream::text() const { return state_->stream.text; }

// Reports each content block once, by remembering how many were already handed out. With 3 blocks
// and `steps_seen_` at 1, it returns blocks 1 and 2 and leaves the count at 3; another call
// without new blocks returns an empty list. A block is reported as it stands at that moment, so
// later changes to it are not reported.
std::vector<ClaudeStreamStep> ClaudeAgentStream::take_new_steps() {
  std::vector<ClaudeStreamStep> steps;
  const std::vector<ContentBlockKind>& blocks = state_->stream.blocks;
  for (; steps_seen_ < blocks.size(); ++steps_seen_) {
    const ContentBlockKind& block = blocks[steps_seen_];
    switch (block.type) {
      case ContentBlockType::kThinking:
        steps.push_back({ClaudeStreamStep::Kind::kThinking, {}});
        break;
      case ContentBlockType::kText:
        steps.push_back({ClaudeStreamStep::Kind::kAnswerText, {}});
        break;
      case ContentBlockType::kToolUse:
        steps.push_back({ClaudeStreamStep::Kind::kToolCall, block.name});
        break;
    }
  }
  return steps;
}

std::optional<std::string> ClaudeAgentStream::own_server_status() const {
  // Looks for the name the run's own server is registered under, and skips any other server in the
  // list. The first match decides.
  for (const McpServerState& server : state_->stream.mcp_servers) {
    if (server.name == kAgentServerName) return server.status;
  }
  return std::nullopt;
}

// Copies the parser's sources into the storage type field by field; the stream keeps its own, so
// calling this again gives the whole list again.
std::vector<storage::WebSource> ClaudeAgentStream::web_sources() const {
  std::vector<storage::WebSource> sources;
  for (const WebSource& source : state_->stream.sources) {
    storage::WebSource converted;
    converted.title = source.title;
    converted.url = source.url;
    converted.snippet = source.snippet;
    sources.push_back(std::move(converted));
  }
  return sources;
}

void ClaudeAgentStream::record_usage() const {
  if (state_->stream.usage) {
    record_provider_usage(runtime_, ProviderId::kClaudeCli, *state_->stream.usage);
  }
}

// The result event decides, not the exit code: a result without the error mark is returned even if
// the child then exited with 1. The exit code and the error output serve only to describe a
// failure. Call it after the last line has been applied, since a result not yet read looks like a
// missing one.
Result<std::string, AiError> ClaudeAgentStream::answer(const AgentChildEnd& end) const {
  auto provider = runtime_.provider_as<CliProvider>(ProviderId::kClaudeCli);
  if (provider == nullptr) return fail(record_not_found("AI 제공자"));
  const CliFailureSource source = provider->failure_source();
  const std::optional<ClaudeResult>& result = state_->stream.result;
  // No result event arrived, for instance because the child died early, so the report has no
  // result text to go on.
  if (!result) {
    return fail(report_cli_failure(source, end.stderr_text, end.exit_code, std::nullopt));
  }
  if (result->is_error) {
    // Here the result text is the child's own account of the error, so it goes into the report.
    return fail(report_cli_failure(source, end.stderr_text, end.exit_code, result->result));
  }
  return result->result;
}

// Reduces a parsed event to the kinds the agent run acts on. A line that gives no event, or one of
// another type, comes back as kNone with empty text, so the caller can pass in every line without
// filtering.
CodexLine read_codex_line(std::string_view line) {
  const std::optional<CodexEvent> event = parse_codex_item(line, kAgentServerName);
  if (!event) return {};
  // The pointer refers into `event`, so the text is copied into the returned line.
  if (const auto* text = std::get_if<CodexAgentText>(&*event)) {
    return {CodexLine::Kind::kAgentMessage, text->text};
  }
  if (const auto* status = std::get_if<CodexStatus>(&*event)) {
    return {CodexLine::Kind::kNonApp, status->text};
  }
  if (const auto* error = std::get_if<CodexError>(&*event)) {
    return {CodexLine::Kind::kError, error->message};
  }
  if (std::holds_alternative<CodexTurnCompleted>(*event)) return {CodexLine::Kind::kTurnCompleted, {}};
  return {};
}

// Codex lines are read one by one without a stream object, so the caller has to remember the last
// kError text and pass it in here, or none if there was no such line.
AiError codex_agent_failure(const AiRuntime& runtime, const AgentChildEnd& end,
                            const std::optional<std::string>& last_error) {
  auto provider = runtime.provider_as<CliProvider>(ProviderId::kCodexCli);
  if (provider == nullptr) return record_not_found("AI 제공자");
  return report_cli_failure(provider->failure_source(), end.stderr_text, end.exit_code,
                            last_error);
}

}  // namespace mireudam::ai
