/*
 * Carries one agent turn from its first checks to the finished reply. agent_turn_body takes the
 * job guard, refuses settings that cannot run, and lets prepare_target choose a branch that fills
 * a Prepared with alias table, materials, context and instructions. That one table masks what is
 * sent, goes to the tools through the ToolContext and turns the answer's aliases back into names.
 * The run may be repeated with another model, each time on the same ToolContext, and what it
 * gathered there becomes the reply. A log entry is appended before the run and another when it
 * completes, fails or is cancelled.
 */
#include "chat/agent/agent_turn.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "chat/agent/agent_message.h"
#include "chat/agent/agent_progress.h"
#include "chat/agent/agent_prompts.h"
#include "chat/agent/agent_run.h"
#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/student_context.h"
#include "chat/context/internal/writing_level.h"
#include "chat/internal/assist_gate.h"
#include "chat/internal/chat_progress.h"
#include "chat/internal/model_choice.h"
#include "chat/prompts/internal/draft_prompts.h"
#include "chat/send/internal/chat_usage_log.h"
#include "chat/tools/tool_catalogue.h"
#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"
#include "chat/tools/web/web_checks.h"
#include "chat/tools/web/web_links.h"
#include "domain/lint_context.h"
#include "domain/mask_context.h"
#include "providers/ai_runtime.h"
#include "providers/envelope.h"
#include "providers/masking_ai_error.h"
#include "storage/record_store.h"
#include "util/sha256.h"
#include "util/ulid.h"

namespace mireudam::chat::agent {
namespace {

using storage::ChatTargetKind;
using storage::ProviderId;

// Equals five times a setting of 120 s, so this floor decides only for settings below that.
constexpr std::chrono::seconds kShortestLimit{600};

// `done` stays empty unless the caller has wording for the finished step: the general branch gives
// none, the room branch gives both.
ai::ChatProgress step(std::string_view key, std::string now, std::string done = {}) {
  ai::ChatProgress progress;
  progress.target_key = std::string(key);
  progress.step = ai::ChatProgress::Step{std::move(now), std::move(done)};
  return progress;
}

// Everything a target's branch prepares.
struct Prepared {
  // Held by pointer, so the table keeps its address when Prepared is moved. The tools get only the
  // bare pointer, so this Prepared has to live until the run is over.
  std::unique_ptr<deid::AliasTable> table;
  std::vector<context::LabelledMaterial> materials;
  std::string context;  // general: already masked where it must be
  std::string system;
  // Logged as the entry's template_id; tells the conversation kind and, for rooms and students,
  // whether a subject class is involved.
  std::string kind;
  // The room and student branches replace this default. It is moved into the tool input, so
  // nothing may read it after that.
  tools::ToolTarget target = tools::GeneralToolTarget{};
  // When set, it selects the subject prompt, the subject section key and the subject label for the
  // lint context.
  std::optional<storage::Class> subject_class;
  // Stays empty in a general conversation; used for the log entry.
  std::optional<std::string> class_id;
  // Filled by the student branch alone, and empty in the log entry of the other kinds.
  std::string student_id;
  // Collected before the run but merged into the reply only after the answer has been read.
  std::vector<deid::AiWarning> warnings;
};

// The instructions of a room or student conversation (the subject kind for a subject class, its
// subject filled in), then the sections block of the sections it may write.
std::string record_system_prompt(const storage::RecordStore& store,
                                 const std::optional<storage::Class>& subject_class,
                                 AgentPromptKind homeroom, AgentPromptKind subject_kind) {
  // The label can be missing even for a subject class. The prompt then gets an empty string, while
  // sections_block receives the optional itself and can tell the difference.
  const std::optional<std::string> subject =
      subject_class ? context::class_subject_label(&*subject_class) : std::nullopt;
  std::string system = subject_class ? agent_system_prompt(subject_kind, subject.value_or(""))
                                     : agent_system_prompt(homeroom);
  // The same test on subject_class picks the prompt above and the keys here, so instructions and
  // writable sections agree: one key for a subject class, four otherwise.
  const std::vector<std::string> keys =
      subject_class ? std::vector<std::string>{"subject_detail"}
                    : std::vector<std::string>{"behavior", "autonomy", "career", "club"};
  return system + "\n\n" + sections_block(keys, store, subject);
}

// Attached files join the visible ones before labelling, so a single pass labels both. `visible`
// is consumed, and a failure to add the files ends the turn before anything is sent.
Result<std::vector<context::LabelledMaterial>, ai::AiError> turn_materials(
    const storage::RecordStore& store, std::vector<context::MaterialWithText> visible,
    const ChatAgentInput& input) {
  auto files = add_attached_files(store, std::move(visible), input.attached_file_ids);
  if (!files) return fail(std::move(files).error());
  return label_materials(*std::move(files));
}

// Unlike the other two branches, this one hands over a context that agent_turn_body does not mask
// again. The table therefore has to exist before the message and the context are built, and both
// go through it here.
Result<Prepared, ai::AiError> prepare_general(const ChatWork& work, const ChatAgentInput& input,
                                              const std::string& key) {
  const storage::RecordStore& store = *work.store;
  work.progress(step(key, "볼 수 있는 파일 살피는 중"));
  Prepared out;
  // A general conversation knows no one student: every student's given name is masked too, as
  // the memory of such a conversation masks them.
  deid::ClassMaskTerms terms = domain::students_masking_table(store);
  terms.mask_others_given_names = true;
  out.table = std::make_unique<deid::AliasTable>(deid::build_alias_table(std::move(terms)));
  auto visible = context::target_materials_with_text(store, input.target);
  if (!visible) return fail(std::move(visible).error());
  auto materials = turn_materials(store, *std::move(visible), input);
  if (!materials) return fail(std::move(materials).error());
  out.materials = *std::move(materials);
  auto message = agent_turn_message(input.teacher_message, input.attached_file_ids, out.materials,
                                    true, "붙인 파일을 읽고 무슨 내용인지 짧게 알려 주세요.");
  if (!message) return fail(std::move(message).error());
  // The teacher's own words go as written, but for the roster's names they may hold.
  auto words = out.table->mask_text_with_aliases(ai::neutralize_marker_lookalikes(*message));
  if (!words) return fail(ai::masking_error_to_ai_error(words.error()));
  // Takes the masked words, not the raw message, because no later pass would mask them.
  out.context = general_agent_context(store, input.target, out.materials, *out.table, words->text);
  out.system = agent_system_prompt(AgentPromptKind::kGeneral);
  out.kind = "workbench.general";
  return out;
}

// Loads the class, then derives the alias table, the roster, the context and the prompt from it in
// that order. The context leaves here unmasked, since agent_turn_body masks it together with the
// system prompt.
Result<Prepared, ai::AiError> prepare_room(const ChatWork& work, const ChatAgentInput& input,
                                           const std::string& key) {
  const storage::RecordStore& store = *work.store;
  std::optional<storage::Class> found;
  // A target without a class id and an id the store does not find both leave `found` empty and end
  // in the same error.
  if (input.target.class_id) found = store.get_class(*input.target.class_id);
  if (!found) return fail(missing_record_error());
  const storage::Class the_class = *std::move(found);
  Prepared out;
  out.subject_class = subject_class_of(the_class);
  out.class_id = the_class.meta.id;
  out.table = std::make_unique<deid::AliasTable>(
      deid::build_alias_table(domain::class_masking_table(store, the_class)));
  std::vector<storage::Student> roster;
  // Walks the alias table's roster rather than member_ids, so the students keep the table's order.
  // Entries that are not members of this class are skipped, and so are ids whose record cannot be
  // loaded.
  for (const deid::AliasRosterEntry& entry : out.table->alias_roster()) {
    if (std::find(the_class.member_ids.begin(), the_class.member_ids.end(), entry.id) ==
        the_class.member_ids.end()) {
      continue;
    }
    if (auto student = store.get_student(entry.id)) roster.push_back(*std::move(student));
  }
  const std::string n = std::to_string(roster.size());
  // Counts the students actually loaded: if the class lists 30 members and 28 records load, both
  // texts say 28.
  work.progress(step(key, "반 학생 " + n + "명 기록 살피는 중", "반 학생 " + n + "명 기록 살핌"));
  auto visible = context::target_materials_with_text(store, input.target);
  if (!visible) return fail(std::move(visible).error());
  auto materials = turn_materials(store, *std::move(visible), input);
  if (!materials) return fail(std::move(materials).error());
  out.materials = *std::move(materials);
  auto message =
      agent_turn_message(input.teacher_message, input.attached_file_ids, out.materials, false,
                         "붙인 파일을 읽고, 학생별로 학생부에 쓸 만한 사실을 찾아 기록해 주세요.");
  if (!message) return fail(std::move(message).error());
  out.context = context::agent_room_context(store, input.target, the_class, roster, *out.table,
                                            out.materials, *message);
  out.system = record_system_prompt(store, out.subject_class, AgentPromptKind::kRoom,
                                    AgentPromptKind::kSubjectRoom);
  out.kind = out.subject_class ? "workbench.subject.room" : "workbench.room";
  // The roster is moved only here because agent_room_context above still reads it; the class is
  // const and gets copied.
  out.target = tools::RoomToolTarget{the_class, std::move(roster)};
  return out;
}

// Gathers the student's context first, since the mask terms, the note counts, the materials and
// the writing level all come from it. As in a room, the context is returned unmasked for the later
// joint pass.
Result<Prepared, ai::AiError> prepare_student(const ChatWork& work, const ChatAgentInput& input,
                                              const std::string& key) {
  const storage::RecordStore& store = *work.store;
  const std::string& student_id = input.target.student_id;
  auto chat_class = context::class_student_context(store, student_id, input.target.class_id);
  if (!chat_class) return fail(std::move(chat_class).error());
  // A successful chat_class may still hold no class, which is passed on as null. The pointer
  // refers into chat_class, so that result has to stay alive during the call.
  auto student_context = context::student_chat_context(
      store, student_id, *chat_class ? &**chat_class : nullptr, input.target.chat_id);
  if (!student_context) return fail(std::move(student_context).error());
  const context::StudentChatContext& context = *student_context;
  work.progress(
      record_scan_progress(key, context.memo_notes.size() + context.notes.size()));
  Prepared out;
  out.student_id = student_id;
  // Two separate sources: subject_class steers the prompt and the kind, while class_id, taken from
  // the context's own class, serves the log.
  out.subject_class = *chat_class;
  if (context.context_class) out.class_id = context.context_class->meta.id;
  deid::StudentMaskTerms terms = domain::build_student_mask_context(store, context.student);
  // Order matters here: the ids are copied out before `terms` is moved into the alias table, and
  // the roster loop reads them before they are moved too. A classmate whose record does not load
  // is missing from the roster but still reaches the table.
  std::vector<std::string> classmates = classmate_ids_except(terms.classmate_ids, student_id);
  std::vector<storage::Student> roster;
  for (const std::string& id : classmates) {
    if (auto classmate = store.get_student(id)) roster.push_back(*std::move(classmate));
  }
  out.table = std::make_unique<deid::AliasTable>(
      deid::work_mode_alias_table(std::move(terms), std::move(classmates)));
  // The materials are copied rather than moved, because `context` is const and is read again
  // below.
  auto materials = turn_materials(store, context.materials, input);
  if (!materials) return fail(std::move(materials).error());
  out.materials = *std::move(materials);
  auto message =
      agent_turn_message(input.teacher_message, input.attached_file_ids, out.materials, false,
                         "붙인 파일을 읽고 이 학생에 대해 학생부에 쓸 만한 사실을 찾아 기록해 주세요.");
  if (!message) return fail(std::move(message).error());
  out.context = context::agent_student_context(store, context, roster, out.materials, *message,
                                               *out.table);
  if (auto notice = domain::notes_excluded_notice(context.excluded_labels)) {
    out.warnings.push_back({deid::AiWarningCode::kNotesExcluded, std::move(*notice)});
  }
  out.system = record_system_prompt(store, out.subject_class, AgentPromptKind::kStudent,
                                    AgentPromptKind::kSubjectStudent);
  // Only student conversations get level rules. They go after the sections block, and when no
  // level can be told the prompt stays as it is.
  if (auto level = context::student_writing_level(context)) {
    out.system += "\n\n" + writing_level_rules(*level, LevelReader::kFreeAnswer);
  }
  out.kind = out.subject_class ? "workbench.subject.agent" : "workbench.agent";
  out.target = tools::StudentToolTarget{context.student, out.subject_class};
  return out;
}

Result<Prepared, ai::AiError> prepare_target(const ChatWork& work, const ChatAgentInput& input,
                                             const std::string& key) {
  switch (input.target.kind) {
    case ChatTargetKind::kGeneral:
      return prepare_general(work, input, key);
    case ChatTargetKind::kRoom:
      return prepare_room(work, input, key);
    case ChatTargetKind::kStudent:
      return prepare_student(work, input, key);
  }
  // Serves a kind the switch does not list, so that every path returns a result.
  return prepare_general(work, input, key);
}

// Keeps the first of equal warnings and their order. Equality covers the whole warning, so two
// with the same code but different content both stay.
void add_warning(std::vector<deid::AiWarning>& warnings, deid::AiWarning warning) {
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
    warnings.push_back(std::move(warning));
  }
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // A negative span cast to an unsigned type would become a huge number, so it counts as 0. The
  // conversion below drops fractions: 1999.9 ms gives 1999.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturated(std::uint64_t count) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// The answer's text between the markers, its envelope warnings but two, the names put back.
std::string read_answer(const std::string& answer, const std::string& nonce,
                        const std::string& prompt_with_rules,
                        std::vector<deid::AiWarning>& warnings) {
  std::string body;
  // An answer without markers is accepted whole. That and a removed code fence are normal enough
  // here to go unreported, so the loop drops those two warnings and passes on the rest.
  auto extracted = ai::extract_enveloped_answer(answer, nonce, prompt_with_rules,
                                                ai::WithoutMarkers::kAcceptWhole);
  if (extracted) {
    body = std::move(extracted->text);
    for (deid::AiWarning& warning : extracted->warnings) {
      if (warning.code == deid::AiWarningCode::kAcceptedWithoutMarkers ||
          warning.code == deid::AiWarningCode::kCodeFenceRemoved) {
        continue;
      }
      warnings.push_back(std::move(warning));
    }
  } else {
    // A failed extraction does not fail the turn, because the tools may already have saved their
    // work; whatever body can be found is used instead.
    body = extract_envelope_body(answer);
  }
  // The text still carries aliases at this point; agent_turn_body unmasks it next and needs both
  // forms to compare.
  return body;
}

}  // namespace

std::chrono::seconds agent_time_limit(std::uint32_t timeout_sec) {
  // Five times any 32-bit setting fits a 64-bit count of seconds.
  const std::chrono::seconds five_times{static_cast<std::int64_t>(timeout_sec) * 5};
  // A setting of 60 gives max(600, 300) = 600 s, and a setting of 300 gives 1500 s.
  return std::max(kShortestLimit, five_times);
}

ai::AiError missing_record_error() {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                            "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
}

// The empty result for other classes is what makes prepare_room choose the homeroom prompt,
// sections and kind.
std::optional<storage::Class> subject_class_of(const storage::Class& the_class) {
  if (the_class.kind != storage::ClassKind::kSubject) return std::nullopt;
  return the_class;
}

// Drops every occurrence of the id; otherwise the student would also appear among their own
// classmates in the roster and the alias table.
std::vector<std::string> classmate_ids_except(const std::vector<std::string>& classmates,
                                              const std::string& student_id) {
  std::vector<std::string> out;
  for (const std::string& id : classmates) {
    if (id != student_id) out.push_back(id);
  }
  return out;
}

// Refusals and failures up to masking return before this function appends any log entry. Once the
// first entry is written, each normal way out appends a closing one with the same request id.
Result<ChatAgentReply, ai::AiError> agent_turn_body(const ChatWork& work,
                                                    const ChatAgentInput& input) {
  storage::RecordStore& store = *work.store;
  // One snapshot serves the whole turn, so provider, scope, model and limits stay consistent even
  // if the settings change while it runs.
  const storage::Settings settings = store.settings_snapshot();
  // Held until the function returns, across all model attempts. Its key labels every progress
  // update and its token stops the run.
  auto guard = begin_agent_job(*work.registry, input.target);
  if (!guard) return fail(std::move(guard).error());
  const std::string key = guard->key();

  const ProviderId provider = settings.ai.default_provider;
  // The refusals come before prepare_target, so no records are gathered for a turn that cannot
  // run.
  if (provider == ProviderId::kClipboard) return fail(agent_unavailable_error());
  if (settings.ai.scope == storage::AiScope::kOff) {
    return fail(ai::AiError{ai::AiErrorCode::kScopeDenied,
                            "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 "
                            "'초안 허용'으로 바꾸면 쓸 수 있습니다.",
                            std::nullopt, false, std::nullopt});
  }
  // The null test has to come first. A runtime that lacks the chosen provider is answered the same
  // way as no runtime.
  if (work.runtime == nullptr || work.runtime->provider(provider) == nullptr) {
    return fail(chat_connection_needed());
  }
  const ai::AiRuntime& runtime = *work.runtime;

  auto prepared = prepare_target(work, input, key);
  if (!prepared) return fail(std::move(prepared).error());
  Prepared& turn = *prepared;
  const bool general = input.target.kind == ChatTargetKind::kGeneral;
  // An unset wish counts as no. Asking for the web in a room or student conversation, or with
  // another provider, is not an error: the turn simply runs without it.
  const bool web = input.web.value_or(false) && general &&
                   (provider == ProviderId::kClaudeCli || provider == ProviderId::kCodexCli);
  // The same id goes to the tools, the log entries and the run, which ties their records together.
  const std::string request_id = util::new_ulid(runtime.clock(), runtime.random());

  tools::ToolContextInput tool_input;
  tool_input.target = std::move(turn.target);
  // Copied, not moved, because the lint label below still needs it.
  tool_input.subject_class = turn.subject_class;
  tool_input.web = web;
  tool_input.claude_web = web && provider == ProviderId::kClaudeCli;
  tool_input.store = &store;
  tool_input.jobs = work.registry;
  // The tools share the table used for the prompt and for unmasking the answer, so an alias means
  // the same person in all three places.
  tool_input.aliases = turn.table.get();
  tool_input.request_id = request_id;
  tool_input.lint_context = domain::lint_context_for_settings(
      settings, context::class_subject_label(turn.subject_class ? &*turn.subject_class : nullptr));
  // kOff was refused above, so false here means a scope that permits the turn but not drafts.
  tool_input.draft_allowed = settings.ai.scope == storage::AiScope::kDraftAllowed;
  tool_input.materials = turn.materials;
  tool_input.chat_id = input.target.chat_id;
  tool_input.clock = &runtime.clock();
  tools::ToolContext context = tools::make_tool_context(std::move(tool_input));

  // These blocks are added before neutralizing and masking, so that both passes cover the complete
  // system prompt.
  std::string system = turn.system + "\n\n" + (general ? general_file_block() : record_file_block());
  if (web) system += "\n\n" + web_search_block();

  // Masking: a general turn's context was masked where it must be; the others mask the context
  // and the system prompt together so both share the aliases.
  std::string prompt = ai::neutralize_marker_lookalikes(turn.context);
  system = ai::neutralize_marker_lookalikes(system);
  // The order here fixes the indexes read back below: a general turn has only the system prompt at
  // 0, the others have the prompt at 0 and the system prompt at 1.
  std::vector<std::string> texts = general ? std::vector<std::string>{system}
                                           : std::vector<std::string>{prompt, system};
  auto masked = turn.table->mask_texts_for_chat(texts);
  if (!masked) return fail(ai::masking_error_to_ai_error(masked.error()));
  if (general) {
    system = std::move(masked->texts[0]);
  } else {
    prompt = std::move(masked->texts[0]);
    system = std::move(masked->texts[1]);
  }
  // Every text of the turn (the context's lines, the teacher's words, the prompts) was masked
  // through its table, which keeps each row's count: the places masked are all of them, not
  // only those the last pass found.
  std::uint64_t places = 0;
  for (const deid::Replacement& row : turn.table->rows()) places += row.count;
  work.progress(masking_progress(key, places));

  // Made after the lookalikes were neutralized; the output rules added next would otherwise have
  // their own markers altered.
  const std::string nonce = ai::make_nonce(runtime.random());
  const std::string prompt_with_rules = ai::append_output_rules(prompt, nonce);
  const std::string full_text = system + "\n\n" + prompt_with_rules;
  const ModelChoice choice = resolve_chat_model(settings, provider, ModelNeed::kAgent);

  // One draft is filled once and appended with a different status each time, so the entries of a
  // turn share everything but their outcome.
  ChatLogDraft log;
  log.log_folder = runtime.paths().ai_log_dir;
  log.clock = &runtime.clock();
  log.entry.request_id = request_id;
  log.entry.provider_id = provider;
  log.entry.model = choice.model;
  log.entry.section_key = "chat";
  log.entry.student_id = turn.student_id;
  log.entry.class_id = turn.class_id;
  log.entry.template_id = turn.kind;
  log.entry.scope = settings.ai.scope;
  log.entry.prompt_hash = util::sha256_hex(prompt_with_rules);
  log.entry.replacement_count = saturated(places);
  // Written before anything is sent, so a turn cut off in the middle still leaves an entry.
  append_chat_ai_log_entry(log, ai::AiLogStatus::kPrepared);

  AgentRunParams params;
  params.runtime = &runtime;
  params.provider = provider;
  params.model = choice.model;
  params.effort = choice.effort;
  if (provider == ProviderId::kOpenaiCompat && !settings.ai.openai_compat_base_url.empty()) {
    params.base_url = settings.ai.openai_compat_base_url;
  }
  params.time_limit = agent_time_limit(settings.ai.timeout_sec);
  // Carries the prompt without the output rules, with the nonce beside it. The hash, the reading
  // of the answer and the shown text use prompt_with_rules, so all of them depend on this one
  // nonce.
  params.request = ai::RunRequest{prompt, nonce, system};
  params.job_key = key;
  params.progress = work.progress;
  params.stop = guard->token();
  params.request_id = request_id;
  params.web = web;
  // Set once, before the loop, so the elapsed time in the log spans all attempts.
  params.started = std::chrono::steady_clock::now();

  work.progress(model_progress_update(key, choice.model, choice.effort));
  work.progress(sent_to_provider_progress(key, provider_display_name(provider, params.base_url)));
  const tools::ToolTable table = tools::agent_tool_table();
  // The account may refuse the teacher's own pick: each replacement is a whole new run on the
  // same context, so whatever the tools saved stays saved.
  SharedFallbackPlan shared;
  shared.plan = plan_model_fallback(provider, choice.model,
                                    runtime.manifest().providers.claude_cli.models,
                                    default_model_for(settings, provider, ModelNeed::kAgent));
  // Empty only until the first pass, which always runs, so it can be dereferenced after the loop.
  // Each further attempt replaces the previous result.
  std::optional<Result<AgentRunOutcome, ai::AiError>> run;
  bool fell_back = false;
  // Each pass runs the model the plan currently names. A failure goes round again only when the
  // plan moved to another model or asks for a repeat; otherwise the loop ends with that error in
  // `run`. The first model was announced above, so only later passes announce theirs.
  while (true) {
    const ModelAttempt attempt = fallback_attempt(shared, choice);
    params.model = attempt.model;
    params.effort = attempt.effort;
    if (fell_back) work.progress(model_progress_update(key, attempt.model, attempt.effort));
    run.emplace(agent_run(params, context, table));
    if (*run) break;
    const FallbackStep next = fallback_after_failure(shared, choice, run->error(), attempt.model);
    if (next != FallbackStep::kMovedOn && next != FallbackStep::kRepeat) break;
    fell_back = true;
  }
  Result<AgentRunOutcome, ai::AiError>& outcome = *run;
  std::optional<deid::AiWarning> model_notice;
  // Also called when the last attempt failed, then without a model name; the notice reaches the
  // user only with a successful reply.
  if (fell_back) {
    model_notice = save_chosen_model(shared, store,
                                     outcome ? outcome->model : std::optional<std::string>());
  }
  const std::uint64_t elapsed = elapsed_ms(params.started);
  if (!outcome) {
    // The code is copied for the log because the error itself is moved out on return. A cancelled
    // run gets its own status instead of counting as failed.
    const ai::AiErrorCode code = outcome.error().code;
    append_chat_ai_log_entry(log,
                             code == ai::AiErrorCode::kCancelled ? ai::AiLogStatus::kCancelled
                                                                 : ai::AiLogStatus::kFailed,
                             code, elapsed);
    return fail(std::move(outcome).error());
  }

  ChatAgentReply reply;
  // Warnings line up as the run's own, the model notice, those from reading the answer, then the
  // preparation's and the tools'; the last two groups skip what is already there.
  reply.warnings = std::move(outcome->warnings);
  if (model_notice) reply.warnings.push_back(*std::move(model_notice));
  const std::string body =
      read_answer(outcome->answer, nonce, prompt_with_rules, reply.warnings);
  reply.say = turn.table->unmask_chat_text(body).text;
  // True only if unmasking changed the text, meaning the answer held an alias. In room and student
  // conversations it stays false even when names were put back.
  reply.masked = general && reply.say != body;
  for (deid::AiWarning& warning : turn.warnings) add_warning(reply.warnings, std::move(warning));
  for (const deid::AiWarning& warning : context.warnings) add_warning(reply.warnings, warning);
  // The stock reply appears only if there is nothing else to show; an empty answer that comes with
  // steps or questions stays empty.
  if (reply.say.empty() && context.steps.empty() && context.questions.empty()) {
    reply.say = "알겠어요.";
  }
  if (web) {
    // Links the answer mentions but the run did not record become sources as well. They are added
    // before merge_source_details, so that they can receive details from the web results too.
    for (storage::WebSource& source : tools::links_from_text(reply.say)) {
      if (!tools::source_listed(context.sources, source.url)) {
        context.sources.push_back(std::move(source));
      }
    }
    context.sources = merge_source_details(std::move(context.sources), context.web_results);
  }
  // The model that answered is passed separately, since after a fallback it can differ from the
  // one in the draft.
  append_chat_ai_log_entry(log, ai::AiLogStatus::kCompleted, std::nullopt, elapsed,
                           outcome->model);
  // Shows the text in the masked form that was sent, followed by the tool calls separated by blank
  // lines. It stays unset unless the setting is present and on.
  if (settings.workbench && settings.workbench->show_sent) {
    std::string calls;
    for (const std::string& line : context.tool_log) calls += (calls.empty() ? "" : "\n\n") + line;
    reply.sent = full_text + "\n\n[도구 호출]\n" + calls;
  }
  // The lists are moved out last because the empty-reply check, the source merge and the sent text
  // above still read the context.
  reply.steps = std::move(context.steps);
  reply.questions = std::move(context.questions);
  reply.saved_note_ids = std::move(context.saved_note_ids);
  reply.wrote = std::move(context.wrote);
  reply.batch = std::move(context.batch);
  reply.files = std::move(context.files);
  reply.sources = std::move(context.sources);
  return reply;
}

}  // namespace mireudam::chat::agent
