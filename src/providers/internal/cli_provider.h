// CliProvider: Claude Code or Codex as a provider. A one-shot request becomes one run of the
// tool as a locked-down child: the program is located and checked, a fresh run folder is made in
// the AI work folder, the command line is built from the manifest and examined before anything
// starts, the sealed prompt goes to standard input, and the answer is read from the JSON output
// or from "answer.txt". Every failure becomes an AiError, and the run folder is removed on every
// path. The short probe runs and the Claude Code streaming run of later callers are here too.
// Thread rule: thread-safe; the remembered program location has its own lock, every run has its
// own run folder, and the work-folder state guards itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/ai_work_folder.h"
#include "providers/cli_locator.h"
#include "providers/internal/cli_failure.h"
#include "providers/internal/cli_policy.h"
#include "providers/internal/process_runner.h"
#include "providers/provider.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/text_channel.h"

namespace mireudam::ai {

// What a CLI provider runs with. Every reference must outlive the provider.
struct CliServices {
  const ProcessRunner& runner;
  AiWorkFolderState& work_folder;
  const util::Clock& clock;
  util::RandomSource& random;
  const EnvironmentSource& environment;  // where PATH and HOME are read for the search
};

struct ProviderContext;

// The running program's services for a CLI provider: the runtime's runner and work-folder state,
// the system clock and random source, and this process's environment.
CliServices program_cli_services(const ProviderContext& context);

// The key of the last Codex feature check that passed; the lock is held only to compare or store.
struct FeatureCheckCache {
  std::mutex mu;
  std::optional<std::string> key;  // guarded by mu
  std::vector<std::string> disabled;  // guarded by mu: what the check with `key` switched off
};

class CliProvider final : public Provider, public SyncRun {
 public:
  CliProvider(CliSetup setup, CliServices services, bool override_active);

  storage::ProviderId id() const override { return setup_.kind; }
  ProviderMode mode() const override { return setup_.section.mode; }
  ProviderStatus status(bool refresh) const override;
  const SyncRun* as_sync() const override { return this; }
  const Roundtrip* as_roundtrip() const override { return nullptr; }
  Result<RunOutput, AiError> run(const RunRequest& request, const RunOptions& options,
                                 std::stop_token stop) const override;

  // The installed program, the remembered one while it still exists (unless `refresh`).
  Result<CliLauncher, AiError> locate(bool refresh) const;
  const CliSetup& setup() const { return setup_; }
  const CliServices& services() const { return services_; }
  bool override_active() const { return override_active_; }
  CliFailureSource failure_source() const;

  FeatureCheckCache& feature_check_cache() const { return feature_check_; }

  // The bound of a probe; tests shorten it.
  std::chrono::nanoseconds probe_timeout = std::chrono::seconds(15);
  // The bound of a Codex app-server query and the wait after its last answer; tests shorten them.
  std::chrono::nanoseconds app_server_timeout = std::chrono::seconds(20);
  std::chrono::milliseconds app_server_grace = std::chrono::seconds(2);

 private:
  const CliSetup setup_;
  const CliServices services_;
  const bool override_active_;
  mutable CliProgramCache cache_;
  mutable FeatureCheckCache feature_check_;
};

// Removes a run folder with everything in it when the run ends, whatever its outcome (or at
// remove_now); a failed removal is ignored.
class RunFolderGuard {
 public:
  explicit RunFolderGuard(std::filesystem::path run) : run_(std::move(run)) {}
  ~RunFolderGuard();
  RunFolderGuard(const RunFolderGuard&) = delete;
  RunFolderGuard& operator=(const RunFolderGuard&) = delete;
  void remove_now();

 private:
  std::filesystem::path run_;
};

class AiRuntime;

// The runtime's provider of `kind` as a command-line provider: "AI 제공자" not found when the
// runtime holds none, the refusal naming the manifest with `guard` when its section is of
// another tool.
Result<std::shared_ptr<CliProvider>, AiError> cli_provider_of(const AiRuntime& runtime,
                                                              storage::ProviderId kind,
                                                              std::string_view guard);

// The installed program, refused unless it is the provider's own tool.
Result<CliLauncher, AiError> locate_checked(const CliProvider& provider);

// Nothing when `located` is the provider's own tool, else the refusal naming the manifest.
Result<void, AiError> check_cli_launcher(const CliProvider& provider, const CliLauncher& located);

// The options' work folder when given, else the shared state's re-picked one; PROCESS_FAILED
// with the private-folder sentence when none can be had.
Result<std::filesystem::path, AiError> cli_run_work_folder(const CliProvider& provider,
                                                           const RunOptions& options);

// The one-shot run of either tool; RunOutput.text is the answer untrimmed, still enveloped.
Result<RunOutput, AiError> run_cli_one_shot(const CliProvider& provider, const RunRequest& request,
                                            const RunOptions& options, std::stop_token stop);

// A short command of `located` (version, sign-in status, feature list): no standard input, the
// provider's probe bound, a stop token of its own that nothing cancels, its own run folder. Only
// the refusal step examines `args`.
Result<ProcessOutput, AiError> run_cli_probe(const CliProvider& provider,
                                             const CliLauncher& located, const Args& args);

struct ClaudeRunOptions {
  std::chrono::nanoseconds timeout{};
  bool thinking = false;
};

// Runs an already examined Claude Code line in `folder`, handing every stdout line to `lines`.
// The environment is cli_child_env, then MAX_THINKING_TOKENS=0 without thinking, then `extra`
// (a later pair replaces an earlier value).
Result<ProcessOutput, AiError> run_claude_process(
    const CliProvider& provider, const CliLauncher& located, const Args& args,
    std::optional<std::string> stdin_text, const ClaudeRunOptions& options,
    const std::vector<std::pair<std::string, std::string>>& extra, const AiRunFolder& folder,
    std::stop_token stop, TextSender lines);

// The answer of a finished one-shot run, read as the manifest's output kind says; "answer.txt"
// is read without following a link and deleted afterwards.
Result<std::string, AiError> read_cli_answer(const CliProvider& provider,
                                             const ProcessOutput& output,
                                             const std::filesystem::path& answer_file);

// The whole trimmed stdout as JSON, else the first line that begins with "{" and parses.
std::optional<nlohmann::json> parse_cli_stdout_json(std::string_view stdout_text);

// Writes one file of a run, replacing whatever is at `path` without following a link there.
// PROCESS_FAILED "AI 작업 폴더에 실행 파일을 쓰지 못했습니다." (retryable) when it cannot.
Result<void, AiError> refuse_missing_work_file(const std::filesystem::path& path,
                                               std::string_view contents);

}  // namespace mireudam::ai
