/*
 * Asks a provider for its current plan or usage and hands the answer on to be cached and stored.
 * Both `refresh_default_usage` and `check_claude_usage` must win `claim_usage_check` before they
 * contact a provider; its table of last attempts is the state they share. The Codex and
 * OpenAI-compatible readings give up without an error for the caller, while the Claude reading
 * returns one. That reading runs the process in a worker thread and parses its lines in the
 * calling thread, and it judges the outcome only after the worker has been joined.
 */
#include "providers/usage_checks.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "base/log.h"
#include "net/base_url.h"
#include "platform/path_removal.h"
#include "providers/ai_runtime.h"
#include "providers/http/internal/account.h"
#include "providers/internal/claude_cli.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/codex_app.h"
#include "providers/internal/provider_status_merge.h"
#include "providers/internal/stream_json.h"
#include "providers/run_progress.h"
#include "text/utf8.h"
#include "util/text_channel.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

constexpr std::string_view kTarget = "mireudam::providers::usage";
constexpr std::string_view kNotClaudeCode =
    "자료를 직접 읽는 방식과 사진 받아쓰기는 Claude Code에서만 됩니다";

// Either sign is enough, a login or a stored key. A provider with no cached status counts as not
// connected.
bool connected(const std::optional<ProviderStatus>& status) {
  return status && (status->logged_in == true || status->has_key == true);
}

void refresh_codex(const AiRuntime& runtime) {
  const auto codex = runtime.provider_as<CliProvider>(ProviderId::kCodexCli);
  if (codex == nullptr) return;
  auto info = query_codex_app_server(*codex);
  if (!info) {
    log::info(kTarget, "Codex 요금제 확인 불가",
              {{"detail", info.error().detail.value_or(std::string())}});
    return;
  }
  // Each part is copied only when the answer has it, so a reply without a plan or with an empty
  // model list keeps the earlier values. `free` changes only together with `plan`, so the two stay
  // in step.
  runtime.update_cached_status(ProviderId::kCodexCli, [&](ProviderStatus& status) {
    if (info->plan) {
      status.plan = info->plan;
      status.free = is_free_plan(*info->plan);
    }
    if (info->usage) status.usage = info->usage;
    if (!info->models.empty()) status.models = info->models;
  });
  // Saved after the cache update has returned, so the write does not happen inside the callback.
  if (info->usage) runtime.usage_store().save(ProviderId::kCodexCli, info->plan, *info->usage);
}

void refresh_openai_compat(const AiRuntime& runtime) {
  const auto http = runtime.provider_as<HttpProvider>(ProviderId::kOpenaiCompat);
  if (http == nullptr) return;
  const std::optional<std::string> key = read_api_key(*http);
  if (!key) return;
  const std::string base = resolve_base_url(*http, std::nullopt);
  if (!net::parse_base_url(base)) return;
  const std::optional<KeyInfo> info = fetch_key_info(*http, base, *key);  // logs its own failure
  if (!info) return;
  // The same key info goes into the provider's own status and then into the runtime's, so neither
  // copy keeps older figures.
  http->update_cached_status([&](ProviderStatus& status) { apply_key_info(*info, status); });
  std::optional<std::string> plan;
  std::optional<ProviderUsage> usage;
  // Plan and usage are copied out of the merged status, not out of `info`, so the store receives
  // what the cache now holds. The copies let the save run after the callback.
  runtime.update_cached_status(ProviderId::kOpenaiCompat, [&](ProviderStatus& status) {
    apply_key_info(*info, status);
    plan = status.plan;
    usage = status.usage;
  });
  if (usage) runtime.usage_store().save(ProviderId::kOpenaiCompat, std::move(plan), *usage);
}

// The end of the usage run and the usage it printed, if any.
struct UsageRun {
  std::optional<ProviderUsage> usage;
  // Filled by the worker thread, so it may be read only after the join.
  std::optional<Result<ProcessOutput, AiError>> ended;
};

// Turns a standard exception into an error result. It is the body of a `std::thread`, where an
// escaping exception would end the whole program through `std::terminate`.
Result<ProcessOutput, AiError> run_guarded(const CliProvider& claude, const CliLauncher& located,
                                           const Args& args, const AiRunFolder& folder,
                                           std::stop_token stop, TextSender lines) {
  try {
    return run_claude_process(claude, located, args, std::string("확인"),
                              ClaudeRunOptions{kClaudeUsageRunLimit, true}, {}, folder,
                              std::move(stop), std::move(lines));
  } catch (const std::exception& error) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, error.what()));
  }
}

// Reads the tool's lines while it runs; the run ends by itself or is cancelled at the first
// rate-limit event with windows. A line still queued when the run ended is read too: the
// channel hands out what was sent before its sender went away.
UsageRun run_usage_probe(const CliProvider& claude, const CliLauncher& located, const Args& args,
                         const AiRunFolder& folder, const util::Clock& clock) {
  UsageRun outcome;
  std::stop_source stop;
  auto [sender, receiver] = text_channel();
  // The sender moves into the worker and on into the run, so no sender stays in this scope to keep
  // the receive loop waiting once the run is over. Everything else is captured by reference and
  // must outlive the thread, which the join below ensures.
  std::thread run([&, lines = std::move(sender)]() mutable {
    outcome.ended = run_guarded(claude, located, args, folder, stop.get_token(), std::move(lines));
  });
  while (std::optional<std::string> line = receiver.receive()) {
    std::optional<ClaudeStreamEvent> event = parse_claude_stream_line(*line, clock);
    // Lines that give no event, and events of other kinds, are passed over and reading goes on.
    if (!event) continue;
    if (auto* limits = std::get_if<ClaudeRateLimit>(&*event)) {
      outcome.usage = std::move(limits->usage);
      // The stop request comes before the join; without it the join would wait for the process to
      // finish by itself or reach its 30 second limit.
      stop.request_stop();
      receiver.stop();
      break;
    }
  }
  // The two threads write different members of `outcome`, so no lock is needed, but `ended` is
  // complete only from here on.
  run.join();
  return outcome;
}

// Builds the error for a run that gave no usage. The code is `kTimeout` however the run ended,
// even when the process finished normally; the cause survives only in `detail`, which stays unset
// when there is no text.
AiError usage_unavailable(const Result<ProcessOutput, AiError>& ended) {
  AiError error{AiErrorCode::kTimeout, "지금은 확인할 수 없어요.", std::nullopt, true, std::nullopt};
  std::string detail;
  if (!ended) {
    detail = ended.error().message;
  } else {
    const std::string output = text::to_utf8_lossy(ended->stderr_text);
    detail = std::string(text::truncate_chars(output, kClaudeUsageDetailChars));
  }
  if (!detail.empty()) error.detail = std::move(detail);
  return error;
}

}  // namespace

bool claim_usage_check(const AiRuntime& runtime, ProviderId provider) {
  UsageCheckTimes& times = runtime.usage_check_times();
  std::lock_guard lock(times.mu);
  const auto now = runtime.steady_now();
  auto found = times.last.find(provider);
  if (found != times.last.end() &&
      (found->second > now || now - found->second < kUsageCheckInterval)) {
    return false;
  }
  // With the last attempt at 100 s, a claim at 159 s is refused and one at 160 s is granted. A
  // refused claim leaves the stored time alone, so repeated asking does not push the next check
  // further away.
  times.last.insert_or_assign(provider, now);
  return true;
}

void refresh_default_usage(const AiRuntime& runtime) {
  const ProviderId provider = runtime.records().settings_snapshot().ai.default_provider;
  if (provider != ProviderId::kCodexCli && provider != ProviderId::kOpenaiCompat) return;
  // Tested before the claim, so a provider that is not connected does not use up its minute and
  // can be read as soon as it connects.
  if (!connected(runtime.cached_status(provider))) return;
  if (!claim_usage_check(runtime, provider)) return;
  if (provider == ProviderId::kCodexCli) {
    refresh_codex(runtime);
  } else {
    refresh_openai_compat(runtime);
  }
}

Result<void, AiError> check_claude_usage(const AiRuntime& runtime) {
  // A throttled call returns success without running anything, so success alone does not mean that
  // new figures were recorded. The claim comes before the setup steps, so a failure in any of them
  // also uses up the minute.
  if (!claim_usage_check(runtime, ProviderId::kClaudeCli)) return {};
  auto work = ensure_ai_work_folder(runtime.work_folder(), runtime.records(), ProviderId::kClaudeCli);
  if (!work) return fail(std::move(work).error());
  const auto claude = runtime.provider_as<CliProvider>(ProviderId::kClaudeCli);
  if (claude == nullptr || claude->setup().kind != ProviderId::kClaudeCli) {
    return fail(manifest_source_label(runtime.manifest().providers.claude_cli.name,
                                      runtime.manifest_source(), std::string(kNotClaudeCode)));
  }
  auto located = claude->locate(false);
  if (!located) return fail(std::move(located).error());
  // The program and argument checks come before the run folder is made, so a refusal leaves no
  // folder to remove.
  if (auto program = check_cli_program(cli_program_rule(ProviderId::kClaudeCli), *located);
      !program) {
    return fail(cli_refusal(claude->setup(), program.error()));
  }
  const Args args = claude_status_args();
  // Both argument checks look at the same constant `args` that is later handed to the run.
  if (auto checked = check_claude_usage_args(args); !checked) {
    return fail(cli_refusal(claude->setup(), checked.error()));
  }
  if (auto refused = enforce_cli_arg_policy(claude->setup(), args); !refused) {
    return fail(std::move(refused).error());
  }
  auto folder = make_ai_run_folder(*work, runtime.clock(), runtime.random());
  if (!folder) return fail(std::move(folder).error());
  UsageRun outcome = run_usage_probe(*claude, *located, args, *folder, runtime.clock());
  (void)platform::remove_tree(folder->run);  // a folder left behind is swept at the next start
  // Usage is tested first and `ended` is ignored when it is there, because a run stopped early may
  // be reported as a failure. Without usage, `ended` is set, since the worker was joined.
  if (!outcome.usage) return fail(usage_unavailable(*outcome.ended));
  record_provider_usage(runtime, ProviderId::kClaudeCli, *std::move(outcome.usage));
  return {};
}

}  // namespace mireudam::ai
