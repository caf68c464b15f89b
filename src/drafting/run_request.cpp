/*
 * Runs a prepared AI request from start to finish and returns the parsed result. The request is
 * first looked up, revalidated and given its provider options; it is then registered as running,
 * so that a second run under the same id is refused and a stop can reach it. While the provider
 * works, a ticker reports progress. Afterwards the outcome is sent as a final progress phase and
 * written to the log, and the pending request is removed only when an answer was obtained.
 */
#include "drafting/run_request.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "base/log.h"
#include "drafting/internal/ai_progress.h"
#include "drafting/internal/request_log.h"
#include "drafting/internal/revalidate.h"
#include "drafting/request_builders.h"
#include "drafting/seal.h"
#include "providers/ai_runtime.h"
#include "providers/answer_json.h"
#include "providers/envelope.h"
#include "providers/run_progress.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

constexpr std::string_view kTarget = "mireudam::drafting::run";

// Everything a run needs once the request was accepted.
struct PreparedRun {
  PendingRequest request;
  const SyncRun* runner = nullptr;
  RunRequest texts;
  RunOptions options;
};

// Checks come before side effects: the work folder is prepared only after the request was found,
// its provider can run synchronously, and its texts passed revalidation. The first failing step
// returns its own error.
Result<PreparedRun, AiError> accept_run(const AiRuntime& runtime,
                                        const storage::RecordStoreRead& records,
                                        std::string_view request_id) {
  auto entry = runtime.pending().get(request_id);
  if (!entry) return fail(std::move(entry).error());
  const std::shared_ptr<Provider> provider = runtime.provider(entry->request.provider_id);
  if (provider == nullptr) return fail(record_not_found("AI 제공자"));
  const SyncRun* runner = provider->as_sync();
  if (runner == nullptr) {
    return fail(plain_ai_error(AiErrorCode::kUnknown,
                               "이 요청은 「실행」 방식이 아닙니다(복사·붙이기 요청입니다)."));
  }
  auto texts = revalidate_pending_request(runtime.pending(), *entry, records);
  if (!texts) return fail(std::move(texts).error());
  const storage::Settings settings = records.settings_snapshot();
  // Ten seconds is the lower bound: a setting of 3 gives 10, a setting of 120 stays 120.
  const auto limit = std::chrono::seconds(std::max<std::uint32_t>(settings.ai.timeout_sec, 10));
  auto folder = ensure_ai_work_folder(runtime.work_folder(), records, provider->id());
  if (!folder) return fail(std::move(folder).error());

  PreparedRun run;
  run.request = entry->request;
  run.runner = runner;
  run.texts = RunRequest{texts->prompt, texts->nonce, texts->system_prompt};
  run.options.request_id = run.request.request_id;
  run.options.work_folder = *folder;
  run.options.model = run.request.model;
  if (provider->id() == storage::ProviderId::kOpenaiCompat) {
    run.options.base_url = trimmed_or_none(settings.ai.openai_compat_base_url);
  }
  run.options.timeout = limit;
  run.options.thinking = true;
  return run;
}

// The id in RunningRequests for as long as this object lives; false when it was there already.
class RunningEntry {
 public:
  // Copies of a stop_source share one stop state, so a stop requested through the map's copy
  // reaches the token the provider was given. emplace leaves an existing entry alone, so a
  // duplicate id cannot replace the stop source of the run already in progress.
  RunningEntry(RunningRequests& running, std::string id, const std::stop_source& stop)
      : running_(running), id_(std::move(id)) {
    std::lock_guard lock(running_.mu);
    registered_ = running_.by_id.emplace(id_, stop).second;
  }
  ~RunningEntry() {
    // A refused duplicate must not erase the id, since that entry belongs to the run that
    // registered first.
    if (!registered_) return;
    std::lock_guard lock(running_.mu);
    running_.by_id.erase(id_);
  }
  RunningEntry(const RunningEntry&) = delete;
  RunningEntry& operator=(const RunningEntry&) = delete;
  bool registered() const { return registered_; }

 private:
  RunningRequests& running_;
  const std::string id_;
  bool registered_ = false;
};

// Up to two calls: a JSON request whose first answer holds no object is asked once more.
Result<std::pair<ExtractedAnswer, std::optional<std::string>>, AiError> ask(
    const PreparedRun& run, ProgressSender& progress, std::stop_token stop) {
  // Provider and extraction errors return at once and are not retried. Only a JSON request without
  // an object in its first answer goes round again; the second answer is returned even if it holds
  // no object either, and judging it is left to the stage parser.
  for (int attempt = 1;; ++attempt) {
    auto output = run.runner->run(run.texts, run.options, stop);
    if (!output) return fail(std::move(output).error());
    progress.send(ProgressPhase::kParsing);
    auto answer = extract_enveloped_answer(text::to_utf8_lossy(output->text), run.request.nonce,
                                           run.request.sent_prompt, WithoutMarkers::kAcceptWhole);
    if (!answer) return fail(std::move(answer).error());
    if (run.request.json && attempt == 1 && !extract_json_object(answer->text)) {
      log::warn(kTarget, "JSON 답을 읽지 못해 한 번 더 요청함",
                {{"request_id", run.request.request_id}});
      progress.send(ProgressPhase::kRunning, "답을 해석하지 못해 한 번 더 요청하는 중");
      continue;
    }
    return std::pair{std::move(*answer), std::move(output->model)};
  }
}

bool stage_unreadable(const AiRunResult& result) {
  return std::any_of(result.warnings.begin(), result.warnings.end(), [](const deid::AiWarning& w) {
    return w.code == deid::AiWarningCode::kJsonParseFailed;
  });
}

}  // namespace

Result<AiRunResult, AiError> run_ai_request(const AiRuntime& runtime,
                                            const storage::RecordStoreRead& records,
                                            dispatch::EventSink& events,
                                            std::string_view request_id) {
  auto run = accept_run(runtime, records, request_id);
  if (!run) return fail(std::move(run).error());
  std::stop_source stop;
  const util::Clock& clock = runtime.clock();
  std::optional<std::pair<ExtractedAnswer, std::optional<std::string>>> answer;
  std::optional<AiError> failure;
  util::Clock::TimePoint start;
  std::uint64_t duration_ms = 0;
  // Optional because the sender needs the start time, which is taken only after registration, yet
  // it must outlive the block below to send the final phase.
  std::optional<ProgressSender> progress;
  {
    // The block bounds the registration: the id leaves the running map on the early return as well
    // as at the closing brace, before the outcome is logged.
    RunningEntry entry(runtime.running(), run->request.request_id, stop);
    if (!entry.registered()) {
      return fail(plain_ai_error(AiErrorCode::kUnknown, "이 요청은 이미 실행 중입니다."));
    }
    start = clock.now();
    progress.emplace(events, clock, run->request.request_id, start);
    progress->send(ProgressPhase::kStarting);
    {
      // The callback holds a reference to progress, so the ticker gets a narrower scope and is
      // destroyed before the final phase is sent.
      RunProgressTicker ticker(
          run->request.request_id, start, clock,
          [&progress](const RunningProgress&) { progress->send(ProgressPhase::kRunning); },
          runtime.progress_interval());
      auto asked = ask(*run, *progress, stop.get_token());
      if (asked) {
        answer = std::move(*asked);
      } else {
        failure = std::move(asked).error();
      }
    }
    // Measured once, before parsing, so it covers both provider calls if there were two, and the
    // result and the log carry the same figure.
    duration_ms = elapsed_millis(clock, start);
  }

  // The pending request is not removed on this path, so a cancelled or failed run leaves it in
  // place here.
  if (failure) {
    const bool cancelled = failure->code == AiErrorCode::kCancelled;
    progress->finish(cancelled ? ProgressPhase::kCancelled : ProgressPhase::kFailed,
                     failure->message);
    log_request_event(runtime, run->request,
                      cancelled ? AiLogStatus::kCancelled : AiLogStatus::kFailed, failure->code,
                      duration_ms);
    return fail(std::move(*failure));
  }
  // The model the provider reported wins over the one requested; it may be none if neither is
  // known.
  std::optional<std::string> model = answer->second ? answer->second : run->request.model;
  AiRunResult result = parse_stage_answer(run->request, answer->first, duration_ms, model);
  progress->finish(ProgressPhase::kDone);
  // An unreadable stage answer is logged as failed, but the caller still receives the result with
  // its warning, and progress has already ended as done.
  if (stage_unreadable(result)) {
    log_request_event(runtime, run->request, AiLogStatus::kFailed, AiErrorCode::kParseFailed,
                      duration_ms, model);
  } else {
    log_request_event(runtime, run->request, AiLogStatus::kCompleted, std::nullopt, duration_ms,
                      model);
  }
  runtime.pending().remove(run->request.request_id);
  return result;
}

}  // namespace mireudam::ai::pipeline
