/*
 * The three bodies follow one path: open the job, apply the scripted failure, gather the texts,
 * hand them to ask, and shape its answer into a reply. gather_student and ask hold the shared
 * work; the bodies differ in the opener, the model need and the request shape, and the draft body
 * also saves its text to the store. A failed step returns its error at once, and the job guard is
 * a local of the body, so it lasts until the body returns or throws. Calls share the script, whose
 * sent list has its own lock.
 */
#include "support/stand_in_chat_bodies.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "chat/context/internal/student_context.h"
#include "chat/internal/chat_progress.h"
#include "chat/send/internal/chat_send.h"
#include "commands/all_commands.h"
#include "domain/draft_workers.h"
#include "domain/mask_context.h"
#include "providers/ai_runtime.h"
#include "storage/record_store.h"

namespace mireudam::testing {

// The flag is set under the lock so that a body between testing it and going to sleep can't miss
// the wake-up. Nothing here clears it again, so a hold serves for one release.
void StandInHold::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  changed_.notify_all();
}

// reached_ counts arrivals, not bodies still waiting: once two bodies have come, a count of 2 is
// met at once even if both have gone on since.
bool StandInHold::wait_for_waiting(std::size_t count, int seconds) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds),
                           [&] { return reached_ >= count; });
}

void StandInHold::wait(std::stop_token stop) {
  std::unique_lock lock(mu_);
  ++reached_;
  // Wakes the test thread in wait_for_waiting. It shares this condition variable with the waiting
  // bodies, so notify_one could wake a body instead and leave the test asleep.
  changed_.notify_all();
  // Returns on release or on a stop request, and the result is dropped, so the caller can't tell
  // which it was from this call.
  changed_.wait(lock, stop, [&] { return released_; });
}

// Hands out a copy, so the caller can walk it while other calls still append.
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

// Leaves out absent and empty texts, so an unset profile field or a missing instruction puts no
// gap into the prompt.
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
    // Only a subject class is passed on as the requested class; an unknown id or a class of
    // another kind ends up as a null pointer below, the same as no class at all.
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
  // Counts notes, not texts: two memos and three notes report 5 records although they added 10
  // texts.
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
  // Setting the terms is what later makes ask choose the masked path, so a student's texts must
  // not leave this function without them.
  out.terms = domain::build_student_mask_context(*work.store, context->student);
  out.excluded_labels = std::move(context->excluded_labels);
  return out;
}

struct Answered {
  std::string say;  // the answer's "say", else the whole object
  std::vector<deid::AiWarning> warnings;
};

constexpr std::string_view kStandInSystem =
    "교사와 대화하며 학생의 기록을 돕는다. JSON 객체 하나로 답한다.";

// What a body's requests look like to the send step and its usage log.
struct RequestShape {
  std::string kind;
  std::optional<ai::ChatProgress::Step> step;
  std::string purpose;
  std::optional<storage::AiStage> stage;
};

// Separates by what has been written so far: {"a", "b"} gives a, a blank line, b, while empty
// texts at the start add no separator.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

// From the records step to the answer, through the send step. A student's texts are masked with
// the student's table there; the other targets' texts go as they are (the stand-ins gather
// nothing of the records for them), the instructions folded in front.
Result<Answered, ai::AiError> ask(StandInChatScript& script, const ChatWork& work,
                                  const chat::ChatJobGuard& guard,
                                  const storage::ChatTarget& target, chat::ModelNeed need,
                                  RequestShape shape, Gathered gathered) {
  // Reported before the gate is asked, so a call the gate refuses has still shown its records
  // step.
  work.progress(chat::record_scan_progress(guard.key(), gathered.records));
  const storage::Settings settings = work.store->settings_snapshot();
  auto gated = chat::ai_assist_gate(work.runtime, *work.store, settings, need, guard.token(),
                                    target.student_id, target.class_id);
  // A refusal ends the call before before_send, the hold and record_sent, so such a call leaves no
  // entry in the script's sent list.
  if (!gated) return fail(std::move(gated).error());
  chat::ChatAiRequest request = std::move(*gated);
  // Has to come before the re-ask helper and the sent record, which both read through
  // request.progress.
  chat::attach_progress_sink(request, work.progress, guard.key());
  // The texts are already gathered here, so a note that this callback saves does not appear in
  // this call's own prompt.
  if (script.before_send) script.before_send(work, target);
  // A stopped job falls through to the send step as well; the same request, with its cancel token,
  // goes along.
  if (script.hold) script.hold->wait(request.cancel);

  chat::ReaskProgressOnce reask(request.progress->sink, request.progress->target_key);
  // Takes a copy of the unmasked texts; the prompt stays empty until the send step succeeds.
  StandInSent sent{request.progress->target_key, gathered.texts, std::string()};
  // Only a starting value, since Result needs one: both branches below overwrite it.
  Result<chat::ChatRequestAnswer, ai::AiError> answer = fail(chat::chat_connection_needed());
  // gather_student alone fills the terms, so their presence marks the student form. Each branch
  // moves the shape's parts out, which works because just one of them runs.
  if (gathered.terms) {
    answer = chat::send_chat_request({std::move(shape.kind), std::string(kStandInSystem),
                                      joined(gathered.texts), std::move(shape.step),
                                      std::move(shape.purpose), shape.stage, request,
                                      *gathered.terms, std::move(reask)});
  } else {
    answer = chat::run_chat_request(
        {std::string(kStandInSystem) + "\n\n" + joined(gathered.texts), {}, std::nullopt,
         std::move(shape.kind), std::move(shape.step), std::move(shape.purpose), shape.stage,
         request, std::move(reask)});
  }
  if (answer) sent.prompt = answer->sent_text;
  // Recorded before the error check, so a failed send is listed too, with its texts and an empty
  // prompt.
  script.record_sent(std::move(sent));
  if (!answer) return fail(std::move(answer).error());

  Answered answered;
  const auto say = answer->value.find("say");
  // A "say" that is not a string counts as missing: {"say":"ok"} gives ok, while {"say":3} gives
  // the whole object as text.
  answered.say = say != answer->value.end() && say->is_string() ? say->get<std::string>()
                                                                : answer->value.dump();
  answered.warnings = std::move(answer->warnings);
  // The notice follows the send step's own warnings and appears only when the helper makes one
  // from the excluded labels.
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
  // The teacher's message goes in as the first text, ahead of everything taken from the records.
  auto gathered = gather_student(work, input.target, {input.teacher_message});
  if (!gathered) return fail(std::move(gathered).error());
  RequestShape shape{"workbench.interview", ai::ChatProgress::Step{"답 쓰는 중", ""}, "chat",
                     std::nullopt};
  auto answered = ask(script, work, *guard, input.target, chat::ModelNeed::kChat, std::move(shape),
                      std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());
  chat::ChatTurnReply reply;
  reply.say = std::move(answered->say);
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
  // The form for targets other than a student: just the message, zero records and no mask terms,
  // which sends ask down the run_chat_request branch. A student target replaces it whole.
  Result<Gathered, ai::AiError> gathered = Gathered{{input.teacher_message}, 0, {}, {}};
  if (input.target.kind == storage::ChatTargetKind::kStudent) {
    gathered = gather_student(work, input.target, {input.teacher_message});
  }
  if (!gathered) return fail(std::move(gathered).error());
  auto answered = ask(script, work, *guard, input.target, chat::ModelNeed::kAgent,
                      {"workbench.agent", std::nullopt, "chat", std::nullopt},
                      std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());
  chat::ChatAgentReply reply;
  reply.say = std::move(answered->say);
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
  // Both may be absent or empty; then the prompt starts directly with the student's record texts.
  add_text(own, input.instruction);
  add_text(own, input.basis);
  const storage::ChatTarget target = chat::draft_target(input);
  auto gathered = gather_student(work, target, std::move(own));
  if (!gathered) return fail(std::move(gathered).error());
  // The kind is built from section and mode: section "a" with a mode named "b" gives
  // workbench.a.b. The section key also serves as the purpose, and no progress step is set.
  RequestShape shape{"workbench." + input.section_key + "." +
                         std::string(json::enum_name(input.mode)),
                     std::nullopt, input.section_key, storage::AiStage::kDraft};
  auto answered = ask(script, work, *guard, target, chat::ModelNeed::kDraft, std::move(shape),
                      std::move(*gathered));
  if (!answered) return fail(std::move(answered).error());

  // The answer is stored as an AI version through the real draft save, so a test can find it in
  // the store as well as in the reply.
  domain::DraftSaveInput save;
  save.student_id = input.student_id;
  save.section_key = input.section_key;
  save.class_id = input.class_id;
  save.text = std::move(answered->say);
  save.source = storage::DraftVersionSource::kAi;
  save.snapshot = true;
  domain::DraftVersionExtras extras;
  extras.thread = "한 줄 요약";
  extras.mode = std::string(json::enum_name(input.mode));
  extras.target = input.target_bytes;
  auto saved = domain::draft_save_with_extras(*work.store, std::move(save), std::move(extras));
  // A failed save has only a message, so it is wrapped as an unknown AI error to fit this body's
  // result type.
  if (!saved) return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, saved.error()));

  chat::DraftWriteReply reply;
  // Read before saved is moved into the reply below; the other way round, the versions would
  // already be gone.
  reply.version_id = saved->versions.empty() ? std::string() : saved->versions.back().id;
  reply.thread = "한 줄 요약";
  reply.draft = std::move(*saved);
  reply.warnings = std::move(answered->warnings);
  // Runs after the save, so an edit changes the reply alone and the stored draft keeps the
  // answer's text.
  if (script.edit_draft_reply) script.edit_draft_reply(reply);
  return reply;
}

}  // namespace

// Each lambda holds its own shared pointer, so the script lives as long as any of the bodies, even
// if the test lets go of it.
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

// The bodies are built when the returned function runs, so registering into two registries makes
// two sets over the same script. With a null script each run gets a fresh one that the caller
// can't reach.
std::function<void(dispatch::CommandRegistry&)> register_with_stand_ins(
    std::shared_ptr<StandInChatScript> script) {
  return [script](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.chat_bodies = stand_in_chat_bodies(script);
    commands::register_all_commands(registry, services);
  };
}

}  // namespace mireudam::testing
