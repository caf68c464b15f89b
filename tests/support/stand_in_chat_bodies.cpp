#include "support/stand_in_chat_bodies.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "ai/envelope.h"
#include "ai/masking_ai_error.h"
#include "ai/runtime/ai_runtime.h"
#include "chat/chat_progress.h"
#include "chat/context/student_context.h"
#include "commands/all_commands.h"
#include "deid/request_masking.h"
#include "domain/draft_workers.h"
#include "domain/mask_context.h"
#include "storage/record_store.h"
#include "util/ulid.h"

namespace mireudam::testing {

void StandInHold::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  changed_.notify_all();
}

bool StandInHold::wait_for_waiting(std::size_t count, int seconds) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds),
                           [&] { return reached_ >= count; });
}

void StandInHold::wait(std::stop_token stop) {
  std::unique_lock lock(mu_);
  ++reached_;
  changed_.notify_all();
  changed_.wait(lock, stop, [&] { return released_; });
}

std::vector<StandInSent> StandInChatScript::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void StandInChatScript::record_sent(StandInSent sent) {
  std::lock_guard lock(mu_);
  sent_.push_back(std::move(sent));
}

namespace {

using chat::ChatWork;

// What a call puts together before it asks the gate.
struct Gathered {
  std::vector<std::string> texts;
  std::uint64_t records = 0;
  std::optional<deid::StudentMaskTerms> terms;  // the student form only
  std::vector<std::string> excluded_labels;
};

void add_text(std::vector<std::string>& texts, const std::optional<std::string>& text) {
  if (text && !text->empty()) texts.push_back(*text);
}

// The student's context and every text of it that goes into the prompt, after `own` (the
// teacher's message, or the instruction and basis).
Result<Gathered, ai::AiError> gather_student(const ChatWork& work,
                                             const storage::ChatTarget& target,
                                             std::vector<std::string> own) {
  std::optional<storage::Class> requested;
  if (target.class_id) {
    requested = work.store->get_class(*target.class_id);
    if (requested && requested->kind != storage::ClassKind::kSubject) requested.reset();
  }
  auto context = chat::context::student_chat_context(
      *work.store, target.student_id, requested ? &*requested : nullptr, target.chat_id);
  if (!context) return fail(std::move(context).error());
  Gathered out;
  out.texts = std::move(own);
  for (const auto* list : {&context->memo_notes, &context->notes}) {
    for (const storage::Note& note : *list) {
      out.texts.push_back(note.activity);
      out.texts.push_back(note.evidence);
    }
  }
  out.records = context->memo_notes.size() + context->notes.size();
  for (const chat::context::MaterialLines& mention : context->mentions) {
    for (const std::string& line : mention.lines) out.texts.push_back(line);
  }
  if (context->conversation) {
    for (const storage::ChatMessage& message : context->conversation->messages) {
      add_text(out.texts, message.text);
      add_text(out.texts, message.say);
    }
    if (const auto& memory = context->conversation->memory) {
      add_text(out.texts, memory->summary);
      for (const std::string& rule : memory->rules) out.texts.push_back(rule);
    }
  }
  add_text(out.texts, context->profile.role);
  add_text(out.texts, context->profile.club);
  add_text(out.texts, context->profile.career);
  out.terms = domain::build_student_mask_context(*work.store, context->student);
  out.excluded_labels = std::move(context->excluded_labels);
  return out;
}

struct Answered {
  ai::RunOutput output;
  std::string prompt;
  std::vector<deid::AiWarning> warnings;
};

// From the records step to the answer step.
Result<Answered, ai::AiError> ask(StandInChatScript& script, const ChatWork& work,
                                  const chat::ChatJobGuard& guard,
                                  const storage::ChatTarget& target, chat::ModelNeed need,
                                  Gathered gathered) {
  work.progress(chat::record_scan_progress(guard.key(), gathered.records));
  const storage::Settings settings = work.store->settings_snapshot();
  auto gated = chat::ai_assist_gate(work.runtime, *work.store, settings, need, guard.token(),
                                    target.student_id, target.class_id);
  if (!gated) return fail(std::move(gated).error());
  chat::ChatAiRequest request = std::move(*gated);
  chat::attach_progress_sink(request, work.progress, guard.key());
  const chat::ProgressSink& progress = *request.progress->sink;
  const std::string& key = request.progress->target_key;

  StandInSent sent{key, gathered.texts, std::string()};
  std::vector<std::string> masked = gathered.texts;
  std::uint64_t places = 0;
  if (gathered.terms) {
    auto done = deid::mask_texts_for_request(gathered.texts, *gathered.terms);
    if (!done) return fail(ai::masking_error_to_ai_error(done.error()));
    masked = std::move(done->texts);
    for (const deid::Replacement& row : done->rows) places += row.count;
  }
  progress(chat::masking_progress(key, places));
  for (const std::string& text : masked) {
    if (!sent.prompt.empty()) sent.prompt += "\n\n";
    sent.prompt += text;
  }

  if (script.before_send) script.before_send(work, target);
  if (script.hold) script.hold->wait(request.cancel);

  progress(chat::model_progress_update(key, request.model, request.effort));
  progress(chat::sent_to_provider_progress(
      key, chat::provider_display_name(request.provider, request.base_url)));
  auto provider = chat::provider_for_request(request);
  if (!provider) return fail(std::move(provider).error());
  const ai::SyncRun* runner = (*provider)->as_sync();
  const ai::AiRuntime& runtime = *request.runtime;
  auto folder = ai::ensure_ai_work_folder(runtime.work_folder(), *work.store, request.provider);
  if (!folder) return fail(std::move(folder).error());
  ai::RunRequest run{sent.prompt, ai::make_nonce(runtime.random()), std::nullopt};
  ai::RunOptions options;
  options.request_id = util::new_ulid(runtime.clock(), runtime.random());
  options.work_folder = *folder;
  options.model = request.model;
  options.effort = request.effort;
  options.base_url = request.base_url;
  options.timeout = std::chrono::seconds(std::max<std::uint32_t>(request.timeout_sec, 10));
  options.thinking = request.thinking;
  script.record_sent(sent);
  auto output = runner->run(run, options, request.cancel);
  if (!output) return fail(std::move(output).error());
  if (output->model) progress(chat::model_progress_update(key, output->model, std::nullopt));
  ai::ChatProgress read;
  read.target_key = key;
  read.step = ai::ChatProgress::Step{"답 읽는 중", "답을 읽음"};
  progress(read);

  Answered answered{std::move(*output), std::move(sent.prompt), {}};
  if (auto notice = domain::notes_excluded_notice(gathered.excluded_labels)) {
    answered.warnings.push_back({deid::AiWarningCode::kNotesExcluded, std::move(*notice)});
  }
  return answered;
}

// The scripted failure right after the job was registered.
std::optional<ai::AiError> scripted_failure(const StandInChatScript& script) {
  if (script.throw_after_registering) throw std::runtime_error("stand-in body threw");
  return script.fail_with;
}

Result<chat::ChatTurnReply, ai::AiError> stand_in_turn(StandInChatScript& script,
                                                       const ChatWork& work,
                                                       const chat::ChatTurnInput& input) {
  auto guard = chat::begin_turn_job(*work.registry, input.target);
  if (!guard) return fail(std::move(guard).error());
  if (auto failure = scripted_failure(script)) return fail(std::move(*failure));
  auto gathered = gather_student(work, input.target, {input.teacher_message});
  if (!gathered) return fail(std::move(gathered).error());
  auto answered =
      ask(script, work, *guard, input.target, chat::ModelNeed::kChat, std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());
  chat::ChatTurnReply reply;
  reply.say = answered->output.text;
  reply.warnings = std::move(answered->warnings);
  if (script.edit_turn_reply) script.edit_turn_reply(reply);
  return reply;
}

Result<chat::ChatAgentReply, ai::AiError> stand_in_agent(StandInChatScript& script,
                                                         const ChatWork& work,
                                                         const chat::ChatAgentInput& input) {
  auto guard = chat::begin_agent_job(*work.registry, input.target);
  if (!guard) return fail(std::move(guard).error());
  if (auto failure = scripted_failure(script)) return fail(std::move(*failure));
  Result<Gathered, ai::AiError> gathered = Gathered{{input.teacher_message}, 0, {}, {}};
  if (input.target.kind == storage::ChatTargetKind::kStudent) {
    gathered = gather_student(work, input.target, {input.teacher_message});
  }
  if (!gathered) return fail(std::move(gathered).error());
  auto answered =
      ask(script, work, *guard, input.target, chat::ModelNeed::kAgent, std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());
  chat::ChatAgentReply reply;
  reply.say = answered->output.text;
  reply.warnings = std::move(answered->warnings);
  if (script.edit_agent_reply) script.edit_agent_reply(reply);
  return reply;
}

Result<chat::DraftWriteReply, ai::AiError> stand_in_draft(StandInChatScript& script,
                                                          const ChatWork& work,
                                                          const chat::DraftWriteInput& input) {
  auto guard =
      chat::begin_draft_job(*work.registry, input.student_id, input.class_id, input.chat_id);
  if (!guard) return fail(std::move(guard).error());
  if (auto failure = scripted_failure(script)) return fail(std::move(*failure));
  std::vector<std::string> own;
  add_text(own, input.instruction);
  add_text(own, input.basis);
  const storage::ChatTarget target = chat::draft_target(input);
  auto gathered = gather_student(work, target, std::move(own));
  if (!gathered) return fail(std::move(gathered).error());
  auto answered = ask(script, work, *guard, target, chat::ModelNeed::kDraft, std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());

  domain::DraftSaveInput save;
  save.student_id = input.student_id;
  save.section_key = input.section_key;
  save.class_id = input.class_id;
  save.text = answered->output.text;
  save.source = storage::DraftVersionSource::kAi;
  save.snapshot = true;
  domain::DraftVersionExtras extras;
  extras.thread = "한 줄 요약";
  extras.mode = std::string(json::enum_name(input.mode));
  extras.target = input.target_bytes;
  auto saved = domain::draft_save_with_extras(*work.store, std::move(save), std::move(extras));
  if (!saved) return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, saved.error()));

  chat::DraftWriteReply reply;
  reply.version_id = saved->versions.empty() ? std::string() : saved->versions.back().id;
  reply.thread = "한 줄 요약";
  reply.draft = std::move(*saved);
  reply.warnings = std::move(answered->warnings);
  if (script.edit_draft_reply) script.edit_draft_reply(reply);
  return reply;
}

}  // namespace

chat::ChatBodies stand_in_chat_bodies(std::shared_ptr<StandInChatScript> script) {
  if (!script) script = std::make_shared<StandInChatScript>();
  chat::ChatBodies bodies;
  bodies.turn = [script](const ChatWork& work, const chat::ChatTurnInput& input) {
    return stand_in_turn(*script, work, input);
  };
  bodies.agent = [script](const ChatWork& work, const chat::ChatAgentInput& input) {
    return stand_in_agent(*script, work, input);
  };
  bodies.draft = [script](const ChatWork& work, const chat::DraftWriteInput& input) {
    return stand_in_draft(*script, work, input);
  };
  return bodies;
}

std::function<void(dispatch::CommandRegistry&)> register_with_stand_ins(
    std::shared_ptr<StandInChatScript> script) {
  return [script](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.chat_bodies = stand_in_chat_bodies(script);
    commands::register_all_commands(registry, services);
  };
}

}  // namespace mireudam::testing
