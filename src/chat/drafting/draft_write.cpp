/*
 * Writes one section of a student's record with the AI and saves the result as the draft.
 * draft_write_worker runs the steps in order: check_call validates and reads, prepare passes the
 * gate and fills the rest of Drafting, first_answer gets a text, fit_limit and reword_shared may
 * each send one more request, and finish adds notices and saves. Drafting is read-only after
 * prepare, while Drafted carries the text, its request id and the warnings onward. An error before
 * finish saves nothing, but a later request that fails without being cancelled only leaves a
 * warning.
 */
#include "chat/drafting/draft_write.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/peer_drafts.h"
#include "chat/context/internal/student_context.h"
#include "chat/context/internal/writing_level.h"
#include "chat/internal/assist_gate.h"
#include "chat/internal/chat_progress.h"
#include "chat/prompts/internal/draft_prompts.h"
#include "chat/text/internal/shared_sentences.h"
#include "deid/fixed_patterns.h"
#include "deid/request_masking.h"
#include "domain/draft_workers.h"
#include "domain/finalize_gate.h"
#include "domain/mask_context.h"
#include "lint/neis_length.h"
#include "storage/record_store.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using ai::AiError;
using ai::AiErrorCode;
using deid::AiWarning;
using deid::AiWarningCode;
using storage::DraftMode;

// The words of an effective mode: its progress label, the first step's done word, its name.
struct ModeWords {
  std::string_view label;
  std::string_view done;
  std::string_view name;
};

ModeWords words_of(DraftMode mode) {
  switch (mode) {
    case DraftMode::kNew:
      return {"쓰는 중", "씀", "new"};
    case DraftMode::kAgain:
      return {"다시 쓰는 중", "다시 씀", "again"};
    case DraftMode::kEdit:
      return {"고치는 중", "고침", "edit"};
    case DraftMode::kShorter:
      return {"줄이는 중", "줄임", "shorter"};
  }
  return {"쓰는 중", "씀", "new"};
}

AiError refusal(std::string message) {
  return ai::plain_ai_error(AiErrorCode::kUnknown, std::move(message));
}

// Also answers a key that is no known section, so the message quotes the key as the caller gave
// it.
AiError section_refusal(const storage::Class* chat_class, const std::string& key) {
  if (chat_class != nullptr) {
    return refusal(fmt::format(
        "교과 반에서는 과목별 세부능력 및 특기사항만 씁니다: {} 칸은 쓸 수 없습니다.", key));
  }
  return refusal(fmt::format(
      "작업대에서 쓸 수 없는 칸입니다: {} (담임 반은 행동특성 및 종합의견·자율·자치활동·진로활동·"
      "동아리활동, 교과 반은 과목별 세부능력 및 특기사항을 씁니다)",
      key));
}

// Lengths compared with a section's limit go through this count, not through the size of the
// string.
std::uint64_t neis_bytes(std::string_view text) { return lint::neis_length(text).bytes; }

// The section as this school year defines it, else as built in.
struct SectionInfo {
  storage::SectionSpec builtin;
  std::string label;
  std::uint32_t limit = 0;
  std::uint32_t characters = 0;  // about 90 % of the limit
};

SectionInfo section_info(const storage::RecordStoreRead& records, const storage::SectionSpec& builtin) {
  SectionInfo info{builtin, std::string(builtin.label), builtin.byte_limit, 0};
  // A definition in the store replaces the label and the limit; the key stays the built-in one.
  if (auto def = records.section_def_by_key(builtin.key)) {
    info.label = def->label;
    info.limit = def->limit.bytes;
  }
  // Worked out after the limit is settled, so it follows the year's own limit. With 1500 bytes:
  // 1500 * 0.9 = 1350, and 1350 / 2.46 gives about 549 characters.
  info.characters = round_to_count(info.limit * 0.9 / 2.46);
  return info;
}

// The byte length to aim at, never above the limit: 2000 asked with a limit of 1500 gives 1500. An
// asked value of 0 counts as not asked. Shortening has no target here, because its task carries a
// character count instead.
LengthTarget length_target(DraftMode mode, const std::optional<std::uint32_t>& asked,
                           const std::optional<storage::Draft>& draft, std::uint32_t limit) {
  if (mode == DraftMode::kShorter) return {};
  if (asked && *asked != 0) return {true, std::min(*asked, limit)};
  if (mode != DraftMode::kAgain || !draft) return {};
  // Goes back from the last version to the nearest one the AI wrote, and that one decides alone:
  // if it had no target, older versions are not tried.
  for (auto version = draft->versions.rbegin(); version != draft->versions.rend(); ++version) {
    if (version->source != storage::DraftVersionSource::kAi) continue;
    if (!version->target || *version->target == 0) return {};
    return {true, std::min(*version->target, limit)};
  }
  return {};
}

// Does nothing without a progress sink. Callers in fit_limit and finish pass an empty `now`, as
// their step is already over.
void report_step(const ChatWork& work, const std::string& key, std::string now, std::string done) {
  if (!work.progress) return;
  ai::ChatProgress progress;
  progress.target_key = key;
  progress.step = ai::ChatProgress::Step{std::move(now), std::move(done)};
  work.progress(progress);
}

// Everything a call works with once its checks passed.
struct Drafting {
  Drafting(const ChatWork& work_in, const DraftWriteInput& input_in, storage::Settings settings_in,
           std::optional<storage::Class> chat_class_in, SectionInfo section_in,
           ChatJobGuard guard_in, context::StudentChatContext context_in,
           storage::DraftKey key_in, std::optional<storage::Draft> draft_in)
      : work(work_in),
        input(input_in),
        settings(std::move(settings_in)),
        chat_class(std::move(chat_class_in)),
        section(std::move(section_in)),
        guard(std::move(guard_in)),
        context(std::move(context_in)),
        key(std::move(key_in)),
        draft(std::move(draft_in)),
        current(draft ? draft->current : std::string()) {}

  // `work` and `input` are references to the caller's objects, so a Drafting must not outlive the
  // call that made it.
  const ChatWork& work;
  const DraftWriteInput& input;
  storage::Settings settings;
  std::optional<storage::Class> chat_class;
  SectionInfo section;
  // Held for as long as the Drafting lives, which covers the requests and the save.
  ChatJobGuard guard;
  context::StudentChatContext context;
  storage::DraftKey key;
  std::optional<storage::Draft> draft;
  // Must stay declared after `draft`: members are initialised in declaration order, and the
  // constructor reads the member `draft` here because `draft_in` has been moved from by then.
  std::string current;
  // Filled by prepare.
  ChatAiRequest call;
  deid::StudentMaskTerms terms;
  std::vector<std::string> peers;
  // The effective mode, which prepare may set to kNew whatever the input asked; later steps read
  // this one and not `input.mode`.
  DraftMode mode = DraftMode::kNew;
  LengthTarget target;
  std::string system_text;
  DraftFacts facts;
  std::string basis;

  // Points into this object, so a pointer taken before the Drafting is moved must not be used
  // after it.
  const storage::Class* chat_class_ptr() const { return chat_class ? &*chat_class : nullptr; }
  std::string_view comparison_word() const { return chat_class ? "같은 과목" : "같은 반"; }
  DraftCallParts parts() const { return {call, terms, std::string(section.builtin.key)}; }
};

// What the answers gave so far.
struct Drafted {
  std::string text;
  std::string request_id;  // of the answer the text came from
  DraftReply first;        // short, thread and ask stay the first answer's
  std::vector<AiWarning> warnings;
  // Set from the first request alone, and only when the workbench settings ask to show what was
  // sent.
  std::optional<std::string> sent;
};

// The classmates' drafts as they may leave: masked with the student's table, so that no word
// quoted from them (a first word, a closing pair) is a name, a surname or the school; a draft
// that cannot be masked gives nothing. Words holding a placeholder say nothing to avoid.
OpenersAndEndings masked_openers_and_endings(const Drafting& d) {
  // Needs `peers` and `terms`, so prepare must have filled both.
  std::vector<std::string> masked;
  for (const std::string& peer : d.peers) {
    if (auto done = deid::mask_text_for_request(peer, d.terms)) masked.push_back(done->text);
  }
  OpenersAndEndings found = collect_openers_and_endings(masked);
  const auto has_placeholder = [](const std::string& word) {
    return re2::RE2::PartialMatch(word, deid::existing_placeholder_pattern());
  };
  // Filtered after collecting, so a dropped word takes only itself out and the rest of that peer's
  // words still count.
  std::erase_if(found.openers, has_placeholder);
  std::erase_if(found.endings, has_placeholder);
  return found;
}

std::string system_text_of(const Drafting& d) {
  const OpenersAndEndings peers = masked_openers_and_endings(d);
  std::string out = draft_system_prompt(d.section.builtin, d.section.limit,
                                        avoid_rule(peers.openers, peers.endings), d.target,
                                        context::class_subject_label(d.chat_class_ptr()));
  // Without a level the prompt simply ends after the section's own rules.
  if (auto level = context::student_writing_level(d.context)) {
    out += "\n\n" + writing_level_rules(*level, LevelReader::kDraftingReply);
  }
  return out;
}

DraftFacts facts_of(const Drafting& d, const std::vector<std::string>& mask_terms) {
  DraftFacts facts;
  // The chat class's subject comes first, then the name of the context's class; with neither, the
  // line stays empty.
  if (auto subject = context::class_subject_label(d.chat_class_ptr())) {
    facts.class_line = *subject + " 수업";
  } else if (d.context.context_class) {
    facts.class_line = d.context.context_class->name;
  }
  const storage::ChatProfile& profile = d.context.profile;
  facts.role = profile.role.value_or("");
  facts.club = profile.club.value_or("");
  facts.career = profile.career.value_or("");
  facts.lines = draft_fact_lines(d.context, d.section.builtin.key, d.chat_class.has_value(), mask_terms);
  return facts;
}

// Steps up to the gate: the chat class, the section, the job, the context, the draft.
Result<Drafting, AiError> check_call(const ChatWork& work, const DraftWriteInput& input) {
  // One copy of the settings serves the whole call, so the gate and the show_sent choice cannot
  // see different values.
  storage::Settings settings = work.store->settings_snapshot();
  auto chat_class = context::class_student_context(*work.store, input.student_id, input.class_id);
  if (!chat_class) return fail(std::move(chat_class).error());
  // Null means a chat without a class. It points into `chat_class`, so it must not be used once
  // that is moved into the Drafting below.
  const storage::Class* chat = *chat_class ? &**chat_class : nullptr;
  const auto known = storage::section_spec(input.section_key);
  // Checked before the job begins, so a refused section never takes a job.
  if (!known || !context::section_allowed_for_chat(chat, input.section_key)) {
    return fail(section_refusal(chat, input.section_key));
  }
  std::optional<std::string> class_id;
  if (chat != nullptr) class_id = chat->meta.id;
  // The job begins before the context and the draft are read. Any error return after this point
  // destroys the guard.
  auto guard = begin_draft_job(*work.registry, input.student_id, class_id, input.chat_id);
  if (!guard) return fail(std::move(guard).error());
  auto context = context::student_chat_context(*work.store, input.student_id, chat, input.chat_id);
  if (!context) return fail(std::move(context).error());
  // In a chat with a class the draft belongs to that class; otherwise the domain layer picks the
  // key for the section. finish saves under the class of this same key.
  storage::DraftKey key = chat != nullptr
                              ? storage::DraftKey{input.student_id, std::string(known->key), chat->meta.id}
                              : domain::draft_key_for_section(*work.store, input.student_id,
                                                              known->key);
  std::optional<storage::Draft> draft = domain::get_draft_by_key(*work.store, key);
  return Drafting(work, input, std::move(settings), std::move(*chat_class),
                  section_info(*work.store, *known), std::move(*guard), std::move(*context),
                  std::move(key), std::move(draft));
}

// Steps from the gate to the facts; fails with the gate's refusal or no_record_error.
std::optional<AiError> prepare(Drafting& d) {
  // The gate gets the class of the draft's key, else the context's class, else none.
  std::optional<std::string> log_class = d.key.class_id;
  if (!log_class && d.context.context_class) log_class = d.context.context_class->meta.id;
  auto gated = ai_assist_gate(d.work.runtime, *d.work.store, d.settings, ModelNeed::kDraft,
                              d.guard.token(), d.input.student_id, std::move(log_class));
  if (!gated) return std::move(gated).error();
  d.call = std::move(*gated);
  // Must follow the assignment above, which replaces the whole of `d.call` and would drop a sink
  // attached earlier.
  attach_progress_sink(d.call, d.work.progress, d.guard.key());
  d.terms = domain::build_student_mask_context(*d.work.store, d.context.student);
  const std::vector<std::string> mask_terms = deid::collect_mask_terms(d.terms);
  d.peers = context::peer_draft_texts(d.chat_class_ptr(), *d.work.store, d.input.student_id, d.key);
  // Again, edit and shorter need a text to work on, so a draft that is missing or only white space
  // turns them into kNew. The target, the words and the task below follow from this mode.
  d.mode = text::trim_white_space(d.current).empty() ? DraftMode::kNew : d.input.mode;
  d.target = length_target(d.mode, d.input.target_bytes, d.draft, d.section.limit);
  // Reads the peers, the terms and the target, so it has to come after all three are set.
  d.system_text = system_text_of(d);
  d.facts = facts_of(d, mask_terms);
  // Trimmed, so a basis of white space alone counts as no basis.
  if (d.input.basis) d.basis = std::string(text::trim_white_space(*d.input.basis));
  // A new text with neither a basis nor a fact line has nothing to rest on and is refused before
  // any request is sent. The other modes may go on, as they have a current text.
  if (d.mode == DraftMode::kNew && d.basis.empty() && d.facts.lines.empty()) {
    return no_record_error();
  }
  return std::nullopt;
}

// The first request; its reply's text is never empty.
Result<Drafted, AiError> first_answer(const Drafting& d) {
  const ModeWords words = words_of(d.mode);
  const std::string instruction = d.input.instruction.value_or("");
  // Shortening aims at 80 % of the current characters, so 500 becomes 400; other modes carry the
  // section's own count, which their tasks do not use.
  const std::uint32_t characters =
      d.mode == DraftMode::kShorter
          ? round_to_count(static_cast<double>(lint::neis_length(d.current).chars) * 0.8)
          : d.section.characters;
  emit_progress_label(d.work.progress, d.guard.key(), std::string(words.label));
  if (d.work.progress) d.work.progress(record_scan_progress(d.guard.key(), d.facts.lines.size()));
  // A basis takes the place of the mode's task, so neither the current text nor the character
  // count goes into it. The request's name, step words and stage still follow the mode.
  DraftTask task = d.basis.empty() ? draft_task_for_mode(d.mode, d.current, instruction, characters)
                                   : DraftTask::basis(d.basis, instruction);
  const DraftRequest request{
      std::string(words.name), d.system_text, d.facts, std::move(task),
      {fmt::format("{} {}", d.section.label, words.label),
       fmt::format("{} {}", d.section.label, words.done)},
      d.mode == DraftMode::kShorter ? storage::AiStage::kShorten : storage::AiStage::kDraft};
  auto answer = send_draft_request(request, d.parts());
  if (!answer) return fail(std::move(answer).error());
  Drafted out;
  if (storage::workbench_or_default(d.settings).show_sent) out.sent = answer->sent_text;
  out.first = read_draft_reply(*answer);
  // An answer without a text would otherwise overwrite the draft with nothing, so it ends the call
  // as an error that offers a retry.
  if (out.first.text.empty()) {
    AiError error = ai::plain_ai_error(AiErrorCode::kParseFailed,
                                       "AI 답을 읽지 못했어요. 한 번 더 보내 주세요.");
    error.retryable = true;
    error.action = ai::AiAction::kRetry;
    return fail(std::move(error));
  }
  // A copy, not a move: later requests replace `text`, while `first` stays as the first answer
  // gave it.
  out.text = out.first.text;
  out.request_id = std::move(answer->request_id);
  out.warnings = std::move(answer->warnings);
  return out;
}

// A later request: a stop ends the call; another failure adds the warning `failed` makes of its
// message. An answer with a text replaces the text. True when an answer came.
Result<bool, AiError> follow_up(const Drafting& d, Drafted& drafted, const DraftRequest& request,
                                const std::function<std::string(const std::string&)>& failed) {
  auto answer = send_draft_request(request, d.parts());
  if (!answer) {
    // A cancel must stop the whole call; any other failure leaves the text so far in place and
    // returns false.
    if (answer.error().code == AiErrorCode::kCancelled) return fail(std::move(answer).error());
    merge_warnings(drafted.warnings, {{AiWarningCode::kOther, failed(answer.error().message)}});
    return false;
  }
  DraftReply reply = read_draft_reply(*answer);
  // Warnings are kept even when the answer turns out to hold no text.
  merge_warnings(drafted.warnings, answer->warnings);
  if (!reply.text.empty()) {
    drafted.text = std::move(reply.text);
    // Changes together with the text, so that the id saved by finish names the request the text
    // came from.
    drafted.request_id = std::move(answer->request_id);
  }
  return true;
}

std::optional<AiError> fit_limit(const Drafting& d, Drafted& drafted) {
  const std::uint64_t before = neis_bytes(drafted.text);
  // A text exactly at the limit passes without a request.
  if (before <= d.section.limit) return std::nullopt;
  const std::string limit = domain::format_thousands(d.section.limit);
  emit_progress_label(d.work.progress, d.guard.key(), "나이스 한도에 맞게 줄이는 중");
  // Aims at 92 % of the section's usual count, so 500 characters become 460. This is tried once; a
  // text still over the limit goes on, and finish warns about it.
  const DraftRequest request{
      "shorter",
      d.system_text,
      d.facts,
      DraftTask::shorter(drafted.text, round_to_count(d.section.characters * 0.92)),
      {fmt::format("길이 맞추는 중({}/{}바이트)", domain::format_thousands(before), limit), ""},
      storage::AiStage::kShorten};
  auto answered = follow_up(d, drafted, request, [](const std::string& message) {
    return fmt::format("한도에 맞게 줄이지 못했습니다({}). 「더 짧게」로 다시 줄여 주세요.", message);
  });
  if (!answered) return std::move(answered).error();
  if (*answered) {
    // The text is measured again here, since follow_up may have replaced it: 1620 bytes cut to
    // 1480 under a limit of 1500 are shown as the change from the first to the second.
    report_step(d.work, d.guard.key(), "",
                fmt::format("길이 맞춤({}→{}/{}바이트)", domain::format_thousands(before),
                            domain::format_thousands(neis_bytes(drafted.text)), limit));
  }
  return std::nullopt;
}

// Compares with the peers' texts as stored, not masked. It runs after fit_limit so that it checks
// the shortened text; its own rewording is not fitted again, only measured in finish.
std::optional<AiError> reword_shared(const Drafting& d, Drafted& drafted) {
  const std::vector<std::string> shared = shared_sentences(drafted.text, d.peers);
  if (shared.empty()) return std::nullopt;
  const std::string_view word = d.comparison_word();
  emit_progress_label(d.work.progress, d.guard.key(),
                      fmt::format("{} 글과 겹친 문장을 바꾸는 중", word));
  const DraftRequest request{"dedupe",
                             d.system_text,
                             d.facts,
                             DraftTask::rephrase(drafted.text, shared),
                             {fmt::format("{} 글과 겹친 문장 바꾸는 중", word),
                              fmt::format("{} 글과 겹친 문장 바꿈", word)},
                             storage::AiStage::kRevise};
  auto answered = follow_up(d, drafted, request, [word](const std::string& message) {
    return fmt::format("{} 글과 겹친 문장을 바꾸지 못했습니다({}). 확정 전에 그 문장을 고쳐 주세요.",
                       word, message);
  });
  // Only a cancel arrives here as an error; a failed rewording has already left its warning and
  // the shared sentences stay.
  if (!answered) return std::move(answered).error();
  return std::nullopt;
}

// The note that replaces the AI's `short` when the text falls well below what it aimed at.
std::optional<std::string> short_note(const Drafting& d, const Drafted& drafted,
                                      std::uint64_t bytes) {
  // The length to compare with: the target if one applies, else 90 % of the limit for a batch run
  // in mode new or again. In other cases a short text is no surprise and there is no note.
  std::uint64_t reference = 0;
  if (d.target.applies) {
    reference = d.target.bytes;
  } else if (d.input.batch.value_or(false) && d.mode != DraftMode::kEdit &&
             d.mode != DraftMode::kShorter) {
    reference = round_to_count(d.section.limit * 0.9);
  } else {
    return std::nullopt;
  }
  // The note needs less than 80 % of the reference: with 1000 bytes, 799 gives it and 800 does
  // not.
  if (!(static_cast<double>(reference) * 0.8 > static_cast<double>(bytes))) return std::nullopt;
  return fmt::format("근거가 {}개뿐이라 {}B만 썼어요.{}", d.facts.lines.size(),
                     domain::format_thousands(bytes),
                     drafted.first.ask.empty() ? " 사실을 더 알려 주시면 그만큼 채울게요."
                                               : " 아래 질문에 답해 주시면 그 사실로 더 채울게요.");
}

// The local notices, the save and the last step.
Result<DraftWriteReply, AiError> finish(const Drafting& d, Drafted drafted) {
  // Counted on the final text, after both later requests; the note, the warning and the last step
  // share this number.
  const std::uint64_t bytes = neis_bytes(drafted.text);
  std::string short_reason = drafted.first.short_reason;
  if (auto note = short_note(d, drafted, bytes)) short_reason = std::move(*note);
  // Being over the limit adds a warning but does not stop the save.
  if (bytes > d.section.limit) {
    merge_warnings(drafted.warnings,
                   {{AiWarningCode::kOverLimit,
                     fmt::format("「{}」 한도 {}바이트를 넘습니다(지금 {}바이트). 「더 짧게」로 "
                                 "줄여 주세요.",
                                 d.section.builtin.label, d.section.limit, bytes)}});
  }
  if (auto notice = domain::notes_excluded_notice(d.context.excluded_labels)) {
    merge_warnings(drafted.warnings, {{AiWarningCode::kNotesExcluded, std::move(*notice)}});
  }
  domain::DraftSaveInput save;
  save.student_id = d.input.student_id;
  save.section_key = std::string(d.section.builtin.key);
  // Taken from the draft's key and not from the input, so the save goes to the class the draft was
  // read under.
  save.class_id = d.key.class_id;
  save.text = drafted.text;
  save.source = storage::DraftVersionSource::kAi;
  save.snapshot = true;
  save.ai_request_id = drafted.request_id;
  domain::DraftVersionExtras extras;
  extras.thread = drafted.first.thread;
  extras.short_reason = short_reason;
  extras.ask = drafted.first.ask;
  // A batch run is recorded as "room" in place of its mode's name.
  extras.mode = d.input.batch.value_or(false) ? "room" : std::string(words_of(d.mode).name);
  // Left unset when no target applies. length_target looks for such a value on the last AI version
  // when a text is written again.
  if (d.target.applies) extras.target = d.target.bytes;
  auto saved = domain::draft_save_with_extras(*d.work.store, std::move(save), std::move(extras));
  // A failed save ends the call with the store's message, and the drafted text is not returned.
  if (!saved) return fail(refusal(std::move(saved).error()));
  // Reported only once the save has succeeded.
  report_step(d.work, d.guard.key(), "",
              fmt::format("{} 저장함({}/{}바이트)", d.section.label,
                          domain::format_thousands(bytes),
                          domain::format_thousands(d.section.limit)));
  DraftWriteReply reply;
  // Read before `saved` is moved into the reply on the next line; a draft without versions gives
  // an empty id.
  reply.version_id = saved->versions.empty() ? std::string() : saved->versions.back().id;
  reply.draft = std::move(*saved);
  // Can be moved only now, because the save above took copies of the same fields.
  reply.thread = std::move(drafted.first.thread);
  reply.short_reason = std::move(short_reason);
  reply.ask = std::move(drafted.first.ask);
  reply.sent = std::move(drafted.sent);
  reply.warnings = std::move(drafted.warnings);
  return reply;
}

}  // namespace

Result<ChatRequestAnswer, AiError> send_draft_request(const DraftRequest& request,
                                                      const DraftCallParts& parts) {
  const ChatAiRequest& call = parts.call;
  ReaskNotice reask;
  // Without a progress sink the notice stays empty, and a repeated question is not reported.
  if (call.progress) reask = ReaskProgress(call.progress->sink, call.progress->target_key);
  return send_chat_request(
      {fmt::format("workbench.{}.{}", parts.section_key, request.mode_name), request.system_text,
       draft_user_prompt(request.facts, request.task) + std::string(kDraftAnswerFormat),
       request.step, parts.section_key, request.stage, call, parts.terms, std::move(reask)});
}

// The instruction reaches only an edit and the character count only a shortening; the other modes
// ignore both.
DraftTask draft_task_for_mode(DraftMode mode, const std::string& current,
                              const std::string& instruction, std::uint32_t characters) {
  switch (mode) {
    case DraftMode::kNew:
      return DraftTask::none();
    case DraftMode::kAgain:
      return DraftTask::again(current);
    case DraftMode::kEdit:
      return DraftTask::edit(current, instruction);
    case DraftMode::kShorter:
      return DraftTask::shorter(current, characters);
  }
  return DraftTask::none();
}

// Keeps the order and skips a warning equal to one already listed. Since `list` grows during the
// loop, repeats within `more` are dropped too.
void merge_warnings(std::vector<AiWarning>& list, const std::vector<AiWarning>& more) {
  for (const AiWarning& warning : more) {
    if (std::find(list.begin(), list.end(), warning) == list.end()) list.push_back(warning);
  }
}

AiError no_record_error() {
  return refusal(
      "이 학생은 이 칸에 쓸 기록이 하나도 없어 쓰지 않았어요. 기억나는 장면 하나만 알려 주시면 "
      "그것으로 쓸게요.");
}

Result<DraftWriteReply, AiError> draft_write_worker(const ChatWork& work,
                                                    const DraftWriteInput& input) {
  auto checked = check_call(work, input);
  if (!checked) return fail(std::move(checked).error());
  // `checked` owns the Drafting and with it the job guard, so the job lasts until this function
  // returns.
  Drafting& d = *checked;
  if (auto refused = prepare(d)) return fail(std::move(*refused));
  auto drafted = first_answer(d);
  if (!drafted) return fail(std::move(drafted).error());
  // The length comes before the shared sentences, so sentences changed by the shortening are
  // compared as they now stand.
  if (auto stopped = fit_limit(d, *drafted)) return fail(std::move(*stopped));
  if (auto stopped = reword_shared(d, *drafted)) return fail(std::move(*stopped));
  return finish(d, std::move(*drafted));
}

}  // namespace mireudam::chat
