/*
 * Takes one chat request from plain texts to a parsed JSON answer. The sending path neutralizes
 * and masks the texts, then moves them into the second path, which can also be entered directly
 * with masked texts and so checks the provider again. There, one Attempts value carries the texts,
 * run options, log draft and model choice through the ask loop; model and effort are set anew for
 * each attempt, while nonce and request id stay. One log line precedes the loop and one follows
 * it.
 */
#include "chat/send/internal/chat_send.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "chat/chat_memory.h"
#include "chat/internal/chat_progress.h"
#include "chat/send/internal/chat_usage_log.h"
#include "deid/request_masking.h"
#include "drafting/request_builders.h"
#include "drafting/seal.h"
#include "providers/ai_runtime.h"
#include "providers/answer_json.h"
#include "providers/envelope.h"
#include "providers/masking_ai_error.h"
#include "text/utf8.h"
#include "util/sha256.h"
#include "util/ulid.h"

namespace mireudam::chat {
namespace {

using ai::AiError;
using ai::AiErrorCode;
using deid::AiWarning;
using deid::AiWarningCode;

constexpr std::string_view kLogTarget = "mireudam::chat::send";

struct CheckedProvider {
  std::shared_ptr<ai::Provider> provider;  // keeps the runner alive
  const ai::SyncRun* runner = nullptr;
};

// A missing runtime and a provider without a synchronous runner get the same refusal. The raw
// runner pointer stays good because the shared pointer moves into the result with it.
Result<CheckedProvider, AiError> checked_provider(const ChatAiRequest& call) {
  if (call.runtime == nullptr) return fail(chat_connection_needed());
  auto provider = provider_for_request(call);
  if (!provider) return fail(std::move(provider).error());
  const ai::SyncRun* runner = (*provider)->as_sync();
  if (runner == nullptr) return fail(chat_connection_needed());
  return CheckedProvider{*std::move(provider), runner};
}

void emit(const ChatAiRequest& call, const ai::ChatProgress& progress) {
  if (call.progress && call.progress->sink && *call.progress->sink) (*call.progress->sink)(progress);
}

std::string_view target_key(const ChatAiRequest& call) {
  return call.progress ? std::string_view(call.progress->target_key) : std::string_view();
}

std::uint64_t masked_places(const std::vector<deid::Replacement>& rows) {
  std::uint64_t total = 0;
  for (const deid::Replacement& row : rows) total += row.count;
  return total;
}

// Caps instead of wrapping, as the log field is narrower than the sum: 5,000,000,000 places become
// 4,294,967,295, where a plain cast would give 705,032,704.
std::uint32_t saturated_count(std::uint64_t total) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

AiError unreadable_answer() {
  AiError error = ai::plain_ai_error(AiErrorCode::kParseFailed,
                                     "AI 답을 읽지 못했어요. 한 번 더 보내 주세요.");
  error.retryable = true;
  error.action = ai::AiAction::kRetry;
  return error;
}

// Everything the attempts of one request share.
struct Attempts {
  MaskedChatRequest& request;  // its re-ask notice is called
  const ai::SyncRun& runner;
  ai::RunRequest texts;
  ai::RunOptions options;
  std::string sent_text;
  ChatLogDraft draft;
  ModelChoice choice;
  bool fell_back = false;  // this request moved the plan on itself
};

// Without a plan the request's own model and effort hold for every attempt. With one the plan is
// asked anew each time, so a move made since the last attempt takes effect.
ModelAttempt attempt_model(const Attempts& run) {
  const ChatAiRequest& call = run.request.call;
  if (call.plan == nullptr) return {run.choice.model, run.choice.effort};
  return fallback_attempt(*call.plan, run.choice);
}

ChatLogDraft log_draft(const MaskedChatRequest& request, const ai::AiRuntime& runtime,
                       const std::string& body) {
  const ChatAiRequest& call = request.call;
  ChatLogDraft draft;
  draft.log_folder = runtime.paths().ai_log_dir;
  draft.clock = &runtime.clock();
  ai::AiLogEntry& entry = draft.entry;
  entry.request_id = util::new_ulid(runtime.clock(), runtime.random());
  entry.provider_id = call.provider;
  entry.section_key = request.purpose;
  entry.student_id = call.student_id;
  entry.class_id = call.class_id;
  entry.template_id = request.kind;
  entry.scope = call.scope;
  // Hashes the user text with its output rules; the system text is not part of it.
  entry.prompt_hash = util::sha256_hex(body);
  entry.replacement_count = saturated_count(masked_places(request.replacements));
  entry.stage = request.stage;
  return draft;
}

// The result refers to the given request and runner, so both must outlive it.
Attempts prepare_attempts(MaskedChatRequest& request, const ai::SyncRun& runner,
                          const std::filesystem::path& work_folder) {
  const ChatAiRequest& call = request.call;
  const ai::AiRuntime& runtime = *call.runtime;
  const std::string nonce = ai::make_nonce(runtime.random());
  const std::string body = ai::append_output_rules(request.user_text, nonce);
  std::string sent_text = body;
  if (request.system_text) {
    sent_text = std::string(text::trim_white_space_end(*request.system_text)) + "\n\n" + body;
  }
  Attempts run{request,  runner, ai::RunRequest{request.user_text, nonce, request.system_text},
               {},       std::move(sent_text), log_draft(request, runtime, body),
               ModelChoice{call.model, call.effort, call.picked}};
  // Needs the finished value, since choice and plan are read through it. It runs before the
  // prepared line is written, so that line already names a model.
  run.draft.entry.model = attempt_model(run).model;
  run.options.request_id = run.draft.entry.request_id;
  run.options.work_folder = work_folder;
  run.options.base_url = call.base_url;
  // Ten seconds is the floor: 0 or 3 becomes 10, while 60 stays 60.
  run.options.timeout = std::chrono::seconds(std::max<std::uint32_t>(call.timeout_sec, 10));
  run.options.thinking = call.thinking;
  return run;
}

// Runs at the start of each attempt, so a fallback or a second ask repeats these steps. The
// request's own step goes last, so it is the latest one sent while the provider call blocks.
void emit_attempt_steps(const Attempts& run, const ModelAttempt& model) {
  const ChatAiRequest& call = run.request.call;
  if (!call.progress) return;
  emit(call, model_progress_update(target_key(call), model.model, model.effort));
  emit(call, sent_to_provider_progress(target_key(call),
                                       provider_display_name(call.provider, call.base_url)));
  if (run.request.step) {
    ai::ChatProgress own;
    own.target_key = std::string(target_key(call));
    own.step = run.request.step;
    emit(call, own);
  }
}

// Whether a failed attempt goes on with another model of the plan.
bool fall_back(Attempts& run, const AiError& error, const std::optional<std::string>& attempted) {
  const ChatAiRequest& call = run.request.call;
  if (call.plan == nullptr) return false;
  // The plan may be shared with other requests, so the call names the model that really failed and
  // not the plan's current one.
  switch (fallback_after_failure(*call.plan, run.choice, error, attempted)) {
    case FallbackStep::kMovedOn:
      run.fell_back = true;
      break;
    case FallbackStep::kRepeat:
      break;
    case FallbackStep::kNotFallback:
    case FallbackStep::kExhausted:
      return false;
  }
  // Keeps the draft in step, so the closing line of a failed request names the model chosen after
  // the last fallback.
  run.draft.entry.model = attempt_model(run).model;
  return true;
}

struct ReadAnswer {
  ai::ExtractedAnswer body;
  ai::JsonFromAnswer object;
  std::optional<std::string> model;  // as the provider reported it
};

// The attempts: a model fallback does not count as one, and an answer whose JSON object cannot be
// read is asked for once more unless the job was stopped meanwhile.
Result<ReadAnswer, AiError> ask_provider(Attempts& run) {
  const ChatAiRequest& call = run.request.call;
  int attempts = 0;
  for (;;) {
    ++attempts;
    const ModelAttempt model = attempt_model(run);
    run.options.model = model.model;
    run.options.effort = model.effort;
    emit_attempt_steps(run, model);
    auto output = run.runner.run(run.texts, run.options, call.cancel);
    if (!output) {
      if (!fall_back(run, output.error(), model.model)) return fail(std::move(output).error());
      // Gives the count back: a first run that falls back goes 1, 0 and then 1 again, so the new
      // model still has its second ask.
      --attempts;
      continue;
    }
    if (output->model && call.progress) {
      emit(call, model_progress_update(target_key(call), output->model, model.effort));
    }
    if (call.progress) emit(call, answer_read_progress(target_key(call)));
    auto body = ai::extract_enveloped_answer(text::to_utf8_lossy(output->text), run.texts.nonce,
                                             run.sent_text, ai::WithoutMarkers::kAcceptWhole);
    // An envelope error ends the request at once; only an unreadable JSON object leads to a second
    // ask.
    if (!body) return fail(std::move(body).error());
    auto object = ai::extract_json_object(body->text);
    if (object) return ReadAnswer{*std::move(body), *std::move(object), std::move(output->model)};
    // With the count at 1 and no stop the loop goes on; at 2 it ends here. A fallback during the
    // second ask goes 2, 1, 2 and so wins no third ask.
    if (attempts >= 2 || call.cancel.stop_requested()) return fail(unreadable_answer());
    log::warn(kLogTarget, "작업대: JSON 답을 읽지 못해 한 번 더 요청함",
              {{"request_id", run.draft.entry.request_id}});
    if (run.request.reask) run.request.reask();
  }
}

std::vector<AiWarning> answer_warnings(const ReadAnswer& read,
                                       const std::optional<AiWarning>& fallback_notice) {
  std::vector<AiWarning> warnings;
  for (const AiWarning& warning : read.body.warnings) {
    // An answer without markers or inside a code fence is what a chat provider normally writes.
    if (warning.code == AiWarningCode::kAcceptedWithoutMarkers ||
        warning.code == AiWarningCode::kCodeFenceRemoved) {
      continue;
    }
    warnings.push_back(warning);
  }
  if (fallback_notice) warnings.push_back(*fallback_notice);
  if (read.object.repaired) {
    warnings.push_back({AiWarningCode::kJsonRepaired,
                        "답의 끝부분을 잘라 내고 읽었습니다. 빠진 내용이 없는지 확인하세요."});
  }
  return warnings;
}

// Uses the steady clock, so a change of the system time during a long call cannot make the
// duration negative, which the unsigned cast would turn into a huge number.
std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

Result<ChatRequestAnswer, AiError> send_chat_request(ChatSendRequest request) {
  // Refers to the caller's object, not into the request, so it stays valid when the request's
  // members are moved away below.
  const ChatAiRequest& call = request.call;
  auto checked = checked_provider(call);
  if (!checked) return fail(std::move(checked).error());
  // Done on the raw texts, before prepare_attempts adds the output rules, so that look-alikes from
  // the content are touched and not the rules' own markers.
  std::string user = ai::neutralize_marker_lookalikes(request.user_text);
  std::optional<std::string> system;
  if (!text::trim_white_space(request.system_text).empty()) {
    system = ai::neutralize_marker_lookalikes(request.system_text);
  }
  const ai::pipeline::OfferedProvider offered =
      ai::pipeline::offered_provider(*call.runtime, *checked->provider);
  // Folding comes before masking, so the masker gets the joined text as a single item and no
  // second result is expected.
  if (system && ai::pipeline::folds_system_prompt(offered)) {
    user = std::string(text::trim_white_space_end(*system)) + "\n\n" + user;
    system.reset();
  }
  auto masked = deid::mask_texts_for_request(ai::pipeline::present_texts(user, system),
                                             request.terms);
  if (!masked) return fail(ai::masking_error_to_ai_error(masked.error()));
  if (call.progress) emit(call, masking_progress(target_key(call), masked_places(masked->rows)));
  // Results are read in the order of the input, user text first and system text second. With no
  // results the optional stays empty and goes to masking_result_or_error in that state.
  std::optional<std::string> first;
  if (!masked->texts.empty()) first = std::move(masked->texts[0]);
  auto masked_user = masking_result_or_error(std::move(first));
  if (!masked_user) return fail(std::move(masked_user).error());
  std::optional<std::string> masked_system;
  if (system && masked->texts.size() > 1) masked_system = std::move(masked->texts[1]);
  return run_chat_request({*std::move(masked_user), std::move(masked->rows),
                           std::move(masked_system), std::move(request.kind),
                           std::move(request.step), std::move(request.purpose), request.stage,
                           call, std::move(request.reask)});
}

Result<ChatRequestAnswer, AiError> run_chat_request(MaskedChatRequest request) {
  const ChatAiRequest& call = request.call;
  auto checked = checked_provider(call);
  if (!checked) return fail(std::move(checked).error());
  const ai::AiRuntime& runtime = *call.runtime;
  auto folder = ai::ensure_ai_work_folder(runtime.work_folder(), runtime.records(), call.provider);
  if (!folder) return fail(std::move(folder).error());

  Attempts run = prepare_attempts(request, *checked->runner, *folder);
  const auto start = std::chrono::steady_clock::now();
  append_chat_ai_log_entry(run.draft, ai::AiLogStatus::kPrepared);
  auto read = ask_provider(run);
  std::optional<AiWarning> notice;
  // The mark is set only past fall_back's null check of the plan, so the plan can be dereferenced
  // here. The choice is saved even if the request failed in the end, then without a reported
  // model; the notice is kept only for an answer.
  if (run.fell_back && call.store != nullptr) {
    AiWarning saved = save_chosen_model(*call.plan, *call.store,
                                        read ? read->model : std::optional<std::string>());
    if (read) notice = std::move(saved);
  }
  const std::uint64_t duration_ms = millis_since(start);
  if (!read) {
    const AiErrorCode code = read.error().code;
    append_chat_ai_log_entry(run.draft,
                             code == AiErrorCode::kCancelled ? ai::AiLogStatus::kCancelled
                                                             : ai::AiLogStatus::kFailed,
                             code, duration_ms);
    return fail(std::move(read).error());
  }
  // The braces evaluate left to right, so the warnings are read from the answer before its JSON
  // value is moved out. The reported model stays in place for the closing line.
  ChatRequestAnswer answer{std::move(request.replacements), answer_warnings(*read, notice),
                           run.draft.entry.request_id, run.sent_text,
                           std::move(read->object.value)};
  append_chat_ai_log_entry(run.draft, ai::AiLogStatus::kCompleted, std::nullopt, duration_ms,
                           read->model);
  return answer;
}

}  // namespace mireudam::chat
