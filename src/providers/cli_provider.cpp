/*
 * Runs a command-line provider from start to finish: it finds the program, creates a run folder,
 * starts the process and turns its output into an answer or an AiError. CliProvider::run hands
 * over to run_cli_one_shot, which owns the folder through a guard while run_in_folder prepares the
 * launch and reads the result. Probes take a shorter path with the same launcher and refusal
 * checks. The folder must exist before the arguments are built, because they contain its paths,
 * and the answer must be read before the guard deletes it.
 */
#include "providers/internal/cli_provider.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "platform/random.h"
#include "providers/ai_runtime.h"
#include "providers/envelope.h"
#include "providers/http/internal/http_answers.h"
#include "providers/internal/cli_status.h"
#include "providers/internal/stream_json.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

using text::is_blank;

// The settings of one run after defaults are applied. Blank texts have become absent, so later
// steps need only ask whether a value is there.
struct RunChoices {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> system_text;
  bool system_on_command_line = false;
};

RunChoices choose(const CliSetup& setup, const RunRequest& request, const RunOptions& options) {
  RunChoices choices;
  // The options' model counts even when blank (then there is no model at all).
  choices.model = options.model ? options.model : setup.section.default_model;
  if (choices.model && is_blank(*choices.model)) choices.model.reset();
  // The effort is passed on unchecked; build_cli_run_args refuses unknown names for Claude Code
  // and Codex.
  if (options.effort && !is_blank(*options.effort)) choices.effort = options.effort;
  if (request.system_prompt && !is_blank(*request.system_prompt)) {
    choices.system_text = request.system_prompt;
  }
  // Depends on the manifest alone, even when there is no system text. Without such arguments the
  // text has to travel in front of the prompt.
  choices.system_on_command_line = !setup.section.run.system_prompt_args.empty();
  return choices;
}

// Writes the file only when a template mentions it; a manifest that passes the text through
// {system} leaves no file behind.
Result<void, AiError> write_system_file(const CliSetup& setup, const AiRunFolder& folder,
                                        const std::string& system_text) {
  for (const std::string& item : setup.section.run.system_prompt_args) {
    if (item.find("{systemFile}") == std::string::npos) continue;
    auto written = platform::replace_file_no_follow(folder.run / "system-prompt.txt", system_text);
    if (!written) {
      return fail(AiError{AiErrorCode::kProcessFailed, "시스템 지시 파일을 쓰지 못했습니다.",
                          written.error().describe(), true, std::nullopt});
    }
    // One write is enough, since every {systemFile} in the templates expands to the same path.
    return {};
  }
  return {};
}

// The thinking switch is an environment variable of Claude Code; for other providers the
// environment stays as cli_child_env made it.
std::map<std::string, std::string> claude_env(const CliProvider& provider, bool thinking) {
  std::map<std::string, std::string> env = cli_child_env(provider.setup());
  if (provider.id() == ProviderId::kClaudeCli && !thinking) env["MAX_THINKING_TOKENS"] = "0";
  return env;
}

// A number or object at the pointer counts as no answer; nothing is converted to text.
std::optional<std::string> json_string_at(const nlohmann::json& document,
                                          const std::optional<std::string>& pointer) {
  if (!pointer) return std::nullopt;
  const nlohmann::json* value = json_at(document, *pointer);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a real JSON true counts. A missing pointer, a missing value or the string "true" all mean
// that no error was reported.
bool json_true_at(const nlohmann::json& document, const std::optional<std::string>& pointer) {
  if (!pointer) return false;
  const nlohmann::json* value = json_at(document, *pointer);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Success needs three things: exit code 0, no error flag in the document and a string at the
// answer pointer. An empty string still counts as an answer.
Result<std::string, AiError> read_json_answer(const CliProvider& provider,
                                              const ProcessOutput& output) {
  const CliFailureSource source = provider.failure_source();
  const bool clean = output.exit_code == 0;
  const std::optional<nlohmann::json> document = parse_cli_stdout_json(output.stdout_text);
  if (!document) {
    // The program claimed success but printed no JSON, so this is a parse failure; with a nonzero
    // exit code the failure report takes over instead.
    if (clean) return fail(cli_parse_failure(source.name, source.help, output.stdout_text));
    return fail(report_cli_output_failure(source, output, std::nullopt));
  }
  const OutputSpec& output_rule = provider.setup().section.run.output;
  std::optional<std::string> answer = json_string_at(*document, output_rule.pointer);
  if (!json_true_at(*document, output_rule.error_pointer) && clean) {
    if (answer) return *std::move(answer);
    return fail(cli_parse_failure(source.name, source.help, output.stdout_text));
  }
  // Reached with an error flag or a nonzero exit code. The text at the answer pointer is handed
  // on, as it may hold the tool's own explanation.
  return fail(report_cli_output_failure(source, output, answer));
}

Result<std::string, AiError> read_file_answer(const CliProvider& provider,
                                              const ProcessOutput& output,
                                              const std::filesystem::path& answer_file) {
  // Read before the exit code is looked at, so that the file can be removed after failed runs as
  // well.
  auto bytes = platform::read_file_no_follow(answer_file);
  (void)platform::remove_link(answer_file);  // deleted however the reading went
  const CliFailureSource source = provider.failure_source();
  if (output.exit_code != 0) return fail(report_cli_output_failure(source, output, std::nullopt));
  if (bytes) {
    std::string text = text::to_utf8_lossy(*bytes);
    // A blank file is treated like a missing one and falls through to the failure below.
    if (!is_blank(text)) return text;
  }
  AiError error = cli_parse_failure(source.name, source.help, output.stdout_text);
  error.message = fmt::format("{}가 결과 파일을 만들지 않았습니다.", source.name);
  return fail(std::move(error));
}

// Claude Code can name the model in its output, and that name takes precedence over the requested
// one. The chosen model is the fallback, and may itself be absent when the tool was left to its
// default.
std::optional<std::string> result_model(const CliProvider& provider, const ProcessOutput& output,
                                        const std::optional<std::string>& chosen) {
  if (provider.id() != ProviderId::kClaudeCli) return chosen;
  const std::optional<nlohmann::json> document = parse_cli_stdout_json(output.stdout_text);
  if (!document) return chosen;
  if (std::optional<std::string> picked = pick_result_model(*document)) return picked;
  return chosen;
}

// Steps after the run folder exists; the caller removes the folder whatever happens here.
Result<RunOutput, AiError> run_in_folder(const CliProvider& provider, const CliLauncher& located,
                                         const AiRunFolder& folder, const RunRequest& request,
                                         const RunOptions& options, std::stop_token stop) {
  if (auto checked = check_cli_launcher(provider, located); !checked) {
    return fail(std::move(checked).error());
  }
  const CliSetup& setup = provider.setup();
  const RunChoices choices = choose(setup, request, options);
  // Stays empty when the text is to go before the prompt, so build_cli_run_args then adds no
  // system arguments.
  const std::optional<std::string> system_arg =
      choices.system_on_command_line ? choices.system_text : std::nullopt;
  auto args = build_cli_run_args(setup, located, choices.model, choices.effort, system_arg, folder);
  if (!args) return fail(std::move(args).error());
  // Written after the arguments have passed their checks, so a refused command line leaves no
  // system file. It still has to come before the launch, because the program reads the path it was
  // given.
  if (system_arg) {
    if (auto written = write_system_file(setup, folder, *system_arg); !written) {
      return fail(std::move(written).error());
    }
  }
  // The output rules are attached to the prompt first, so a system text placed in front ends up
  // before both, separated by a blank line.
  std::string input = append_output_rules(request.prompt, request.nonce);
  if (choices.system_text && !choices.system_on_command_line) {
    input = *choices.system_text + "\n\n" + input;
  }
  ProcessRequest launch;
  launch.program = located.program;
  launch.args = *std::move(args);
  if (setup.section.run.prompt_on_stdin) {
    launch.stdin_text = std::move(input);
  } else {
    launch.args.push_back(std::move(input));
  }
  // The process starts in the work folder, while the system text and the answer file lie in the
  // run folder.
  launch.work_dir = folder.work;
  launch.timeout = options.timeout;
  launch.env = claude_env(provider, options.thinking);
  auto output = provider.services().runner.run(std::move(launch), stop);
  if (!output) return fail(std::move(output).error());
  // This must be the path that {outFile} expanded to; run_folder_placeholders builds it from the
  // same name.
  auto answer = read_cli_answer(provider, *output, folder.run / "answer.txt");
  if (!answer) return fail(std::move(answer).error());
  return RunOutput{*std::move(answer), result_model(provider, *output, choices.model),
                   output->elapsed_ms};
}

}  // namespace

// Runs on every way out of the owning scope, including early error returns. A failed removal is
// ignored, as a destructor has no way to report it and the run's result should stand.
RunFolderGuard::~RunFolderGuard() {
  if (!run_.empty()) (void)platform::remove_tree(run_);
}

// For callers that want the folder gone before the scope ends. Clearing the path keeps the
// destructor from removing it a second time.
void RunFolderGuard::remove_now() {
  if (!run_.empty()) (void)platform::remove_tree(run_);
  run_.clear();
}

// Compares the located program with the rule for this provider and labels a refusal with the
// manifest source. It is repeated right before a launch, since the launcher may come from the
// cache.
Result<void, AiError> check_cli_launcher(const CliProvider& provider, const CliLauncher& located) {
  auto checked = check_cli_program(cli_program_rule(provider.id()), located);
  if (!checked) return fail(cli_refusal(provider.setup(), checked.error()));
  return {};
}

// A folder named in the options wins and is used as given; an empty path counts as none. Otherwise
// the shared folder state is asked to pick again for each run.
Result<std::filesystem::path, AiError> cli_run_work_folder(const CliProvider& provider,
                                                           const RunOptions& options) {
  if (options.work_folder && !options.work_folder->empty()) return *options.work_folder;
  AiWorkFolderState& state = provider.services().work_folder;
  auto picked = repick_ai_work_folder(state);
  if (!picked) {
    return fail(AiError{AiErrorCode::kProcessFailed, ai_work_folder_private_sentence(state),
                        std::move(picked).error(), false, std::nullopt});
  }
  return *std::move(picked);
}

// The clock and random source are static, so they exist once and remain available to every
// provider given these services.
CliServices program_cli_services(const ProviderContext& context) {
  static const util::SystemClock clock;
  static platform::SystemRandom random;
  return CliServices{context.runner, context.work_folder, clock, random, process_environment()};
}

CliProvider::CliProvider(CliSetup setup, CliServices services, bool override_active)
    : setup_(std::move(setup)), services_(services), override_active_(override_active) {}

// Passes the search to the cache; `refresh` tells it whether an earlier result may be used. The
// arguments found with the program become the leading ones, placed before everything from the
// manifest.
Result<CliLauncher, AiError> CliProvider::locate(bool refresh) const {
  const LocatorContext context{services_.environment};
  auto found = cache_.locate(context, setup_.section, cli_program_rule(setup_.kind), refresh);
  if (!found) return fail(std::move(found).error());
  return CliLauncher{found->program, found->args};
}

CliFailureSource CliProvider::failure_source() const {
  return CliFailureSource{setup_.section.name, setup_.section.help, setup_.section.error_patterns};
}

ProviderStatus CliProvider::status(bool refresh) const {
  return cli_provider_status(*this, refresh);
}

Result<RunOutput, AiError> CliProvider::run(const RunRequest& request, const RunOptions& options,
                                            std::stop_token stop) const {
  return run_cli_one_shot(*this, request, options, std::move(stop));
}

// Steps that can fail without leaving anything on disk come first: locating the program and
// picking the work folder. Once the run folder exists, the guard takes over before anything else
// can return.
Result<RunOutput, AiError> run_cli_one_shot(const CliProvider& provider, const RunRequest& request,
                                            const RunOptions& options, std::stop_token stop) {
  auto located = provider.locate(false);
  if (!located) return fail(std::move(located).error());
  auto work = cli_run_work_folder(provider, options);
  if (!work) return fail(std::move(work).error());
  const CliServices& services = provider.services();
  auto folder = make_ai_run_folder(*work, services.clock, services.random);
  if (!folder) return fail(std::move(folder).error());
  // Lives until the result has been built. RunOutput carries the answer as text, so deleting the
  // folder afterwards does not affect it.
  const RunFolderGuard guard(folder->run);
  return run_in_folder(provider, *located, *folder, request, options, std::move(stop));
}

// Runs a short command, such as the version or sign-in query, in a run folder of its own. Refused
// flags are checked but required ones are not, since those belong to a one-shot run and a probe
// does not carry them.
Result<ProcessOutput, AiError> run_cli_probe(const CliProvider& provider,
                                             const CliLauncher& located, const Args& args) {
  if (auto checked = check_cli_launcher(provider, located); !checked) {
    return fail(std::move(checked).error());
  }
  if (auto refused = enforce_cli_arg_policy(provider.setup(), args); !refused) {
    return fail(std::move(refused).error());
  }
  AiWorkFolderState& state = provider.services().work_folder;
  auto work = repick_ai_work_folder(state);
  if (!work) {
    return fail(AiError{AiErrorCode::kProcessFailed, ai_work_folder_private_sentence(state),
                        std::move(work).error(), false, std::nullopt});
  }
  const CliServices& services = provider.services();
  auto folder = make_ai_run_folder(*work, services.clock, services.random);
  if (!folder) return fail(std::move(folder).error());
  const RunFolderGuard guard(folder->run);
  ProcessRequest launch;
  launch.program = located.program;
  // The arguments of the probe follow the launcher's, so a script started through an interpreter
  // receives them as its own.
  launch.args = located.leading_args;
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.work_dir = folder->work;
  launch.timeout = provider.probe_timeout;
  launch.env = cli_child_env(provider.setup());
  // A token of its own: a probe ends only at its bound, never because a caller's job stopped.
  const std::stop_source own;
  return services.runner.run(std::move(launch), own.get_token());
}

// Starts Claude Code with streamed output for callers that prepare their own arguments and folder.
// It goes straight to the runner, so the launcher and arguments must be checked beforehand, and
// the folder must stay in place until it returns.
Result<ProcessOutput, AiError> run_claude_process(
    const CliProvider& provider, const CliLauncher& located, const Args& args,
    std::optional<std::string> stdin_text, const ClaudeRunOptions& options,
    const std::vector<std::pair<std::string, std::string>>& extra, const AiRunFolder& folder,
    std::stop_token stop, TextSender lines) {
  ProcessRequest launch;
  launch.program = located.program;
  launch.args = located.leading_args;
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.work_dir = folder.work;
  launch.stdin_text = std::move(stdin_text);
  launch.timeout = options.timeout;
  launch.env = cli_child_env(provider.setup());
  if (!options.thinking) launch.env["MAX_THINKING_TOKENS"] = "0";
  // Applied last, so an extra variable replaces one of the same name from the manifest or the
  // thinking switch above.
  for (const auto& [name, value] : extra) launch.env[name] = value;
  return provider.services().runner.run_streaming(std::move(launch), std::move(stop),
                                                  std::move(lines));
}

// Chooses the reader by the manifest's output kind. The answer file matters for kFile only; for
// the other kinds the path is ignored.
Result<std::string, AiError> read_cli_answer(const CliProvider& provider,
                                             const ProcessOutput& output,
                                             const std::filesystem::path& answer_file) {
  switch (provider.setup().section.run.output.kind) {
    case OutputKind::kStdoutJson:
      return read_json_answer(provider, output);
    case OutputKind::kStdoutText:
      // Plain text is returned unchanged, blank output included, because the exit code is the only
      // sign of failure here.
      if (output.exit_code == 0) return output.stdout_text;
      return fail(report_cli_output_failure(provider.failure_source(), output, std::nullopt));
    case OutputKind::kFile:
      return read_file_answer(provider, output, answer_file);
  }
  // Needed for a value outside the enumeration; the three cases above all return.
  return fail(report_cli_output_failure(provider.failure_source(), output, std::nullopt));
}

// Finds the JSON document even when the tool prints other lines around it. The whole output is
// tried first, which covers documents spread over several lines; then the first single line that
// parses as an object wins. For "notice" followed by a line {"a":1}, the first attempt fails and
// the second line is returned.
std::optional<nlohmann::json> parse_cli_stdout_json(std::string_view stdout_text) {
  const std::string_view whole = text::trim_white_space(stdout_text);
  // The last argument turns exceptions off, so invalid text, including an empty output, gives a
  // discarded value instead of throwing.
  nlohmann::json document = nlohmann::json::parse(whole, nullptr, false);
  if (!document.is_discarded()) return document;
  std::size_t at = 0;
  while (at <= stdout_text.size()) {
    // The last line may lack a newline: find then returns npos, and the minimum brings it back to
    // the end of the text. Moving `at` to one past that end finishes the loop.
    const std::size_t end = std::min(stdout_text.find('\n', at), stdout_text.size());
    std::string_view line = stdout_text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    // Plain numbers or quoted words are valid JSON too, so a log line such as "42" would otherwise
    // be taken for the document.
    if (line.starts_with('{')) {
      nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) return parsed;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Writes `contents` to `path`, replacing what is there, and turns a failed write into an AiError
// that a caller can return as it is.
Result<void, AiError> refuse_missing_work_file(const std::filesystem::path& path,
                                               std::string_view contents) {
  auto written = platform::replace_file_no_follow(path, contents);
  if (!written) {
    return fail(AiError{AiErrorCode::kProcessFailed, "AI 작업 폴더에 실행 파일을 쓰지 못했습니다.",
                        written.error().describe(), true, std::nullopt});
  }
  return {};
}

// Here `guard` is the sentence shown when the provider found is of another kind than the one asked
// for; it has nothing to do with the folder guard. No provider at all gives a not-found error
// instead.
Result<std::shared_ptr<CliProvider>, AiError> cli_provider_of(const AiRuntime& runtime,
                                                              storage::ProviderId kind,
                                                              std::string_view guard) {
  auto provider = runtime.provider_as<CliProvider>(kind);
  if (provider == nullptr) return fail(record_not_found("AI 제공자"));
  if (provider->setup().kind != kind) {
    return fail(cli_refusal(provider->setup(), std::string(guard)));
  }
  return provider;
}

// For callers that launch the program themselves: the result has already passed the launcher
// check, and the cached location is used where there is one.
Result<CliLauncher, AiError> locate_checked(const CliProvider& provider) {
  auto located = provider.locate(false);
  if (!located) return fail(std::move(located).error());
  if (auto checked = check_cli_launcher(provider, *located); !checked) return fail(checked.error());
  return *std::move(located);
}

}  // namespace mireudam::ai
