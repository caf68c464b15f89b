/*
 * Runs one turn of a chat about a student: the teacher's message goes to the AI with what is
 * stored on the student, and the JSON reply becomes an answer, questions, saved notes and a
 * proposed action. chat_turn_body runs the steps in order, and a failed step ends the turn. A
 * requested class selects the subject flavour and its absence the homeroom one; that choice steers
 * the prompt, the allowed sections and the reading of the reply. The reply is treated as loose
 * input, so fields of the wrong type are skipped or get a default.
 */
#include "chat/turns/interviewer_turn.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/interviewer_context.h"
#include "chat/internal/chat_progress.h"
#include "chat/prompts/internal/interviewer_texts.h"
#include "deid/request_masking.h"
#include "deid/restore.h"
#include "domain/mask_context.h"
#include "domain/note_workers.h"
#include "storage/record_store.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using nlohmann::json;

// Caps on what is taken from a reply: elements looked at for questions, options kept per question,
// and characters, not bytes, in a scene name.
constexpr std::size_t kMaxQuestions = 3;
constexpr std::size_t kMaxOptions = 6;
constexpr std::size_t kSceneChars = 20;

// Yields a shared null for a missing key or a non-object, so readers can chain lookups without
// checks. Otherwise the reference points into object, which must outlive it.
const json& member(const json& object, const char* key) {
  static const json missing;
  if (!object.is_object()) return missing;
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

// Reads the texts of one reply: each value written out, its names put back with "학생A" for the
// student, trimmed.
class ReplyTexts {
 public:
  explicit ReplyTexts(ChatRequestAnswer& answer) : restore_{answer.replacements, answer.warnings} {}

  std::string text(const json& value) {
    const std::string restored = deid::unmask_single_student_reply(value, restore_);
    return std::string(text::trim_white_space(restored));
  }

  // The warning of the other students the texts named, once every text is read.
  void finish() { deid::add_other_students_warning(restore_); }

 private:
  deid::RestoreContext restore_;
};

// Loose truth for a flag the model may write in another type: null, 0 and "" are false, while the
// string "false" and an empty array are true.
bool truth_of(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return value.is_array() || value.is_object();
}

bool is_unsure_option(const std::string& option) {
  return option == "모르겠어요" || option == "잘 모르겠어요";
}

std::vector<storage::ChatQuestion> read_questions(const json& questions, ReplyTexts& texts) {
  std::vector<storage::ChatQuestion> out;
  if (!questions.is_array()) return out;
  // The cap counts positions, not kept questions: if the second of four has no text, the result
  // holds two and the fourth is never read.
  for (std::size_t i = 0; i < questions.size() && i < kMaxQuestions; ++i) {
    const json& element = questions[i];
    storage::ChatQuestion question;
    question.text = texts.text(member(element, "text"));
    if (question.text.empty()) continue;
    const json& options = member(element, "options");
    if (options.is_array()) {
      for (const json& option : options) {
        // Here kept options count: eight options of which two are blank or unsure still give six.
        if (question.options.size() == kMaxOptions) break;
        std::string label = texts.text(option);
        if (label.empty() || is_unsure_option(label)) continue;
        question.options.push_back(std::move(label));
      }
    }
    question.multi = truth_of(member(element, "multi"));
    out.push_back(std::move(question));
  }
  return out;
}

// A section that is not a string or not allowed in this chat falls back to a default, so a
// captured scene is not lost over a wrong key.
std::string section_of(const json& value, const storage::Class* chat_class) {
  if (value.is_string() &&
      context::section_allowed_for_chat(chat_class, value.get_ref<const std::string&>())) {
    return value.get<std::string>();
  }
  return chat_class != nullptr ? "subject_detail" : "behavior";
}

// Trimmed again after the cut, since character 20 may be a space: such a name ends up with 19
// characters or fewer.
std::string scene_name(std::string scene) {
  std::string cut(text::trim_white_space_end(text::truncate_chars(scene, kSceneChars)));
  return cut.empty() ? std::string("장면") : cut;
}

std::vector<CapturedScene> read_captured(const json& captured,
                                         const context::StudentChatContext& context,
                                         ReplyTexts& texts) {
  std::vector<CapturedScene> out;
  if (!captured.is_array()) return out;
  // Starts as a copy of the evidence texts in the context and grows with each scene kept, so a
  // detail is dropped if it repeats one of those or an earlier scene of this reply. The match is
  // exact.
  std::vector<std::string> known = context.evidence_texts;
  const storage::Class* chat_class = context.requested_class.get();
  for (const json& element : captured) {
    std::string detail = texts.text(member(element, "detail"));
    if (detail.empty() || std::find(known.begin(), known.end(), detail) != known.end()) continue;
    std::string section = section_of(member(element, "section"), chat_class);
    std::string scene = scene_name(texts.text(member(element, "scene")));
    known.push_back(detail);
    out.push_back({std::move(section), std::move(scene), std::move(detail)});
  }
  return out;
}

// out comes in holding the current profile. An empty or missing value leaves its field as it was,
// so a reply can change a field but not clear it.
void read_profile(const json& profile, storage::ChatProfile& out, ReplyTexts& texts) {
  if (!profile.is_object()) return;
  const std::pair<const char*, std::optional<std::string>*> fields[] = {
      {"career", &out.career}, {"club", &out.club}, {"role", &out.role}};
  for (const auto& [key, field] : fields) {
    std::string value = texts.text(member(profile, key));
    if (!value.empty()) *field = std::move(value);
  }
}

// An action of unknown or missing type gives none. An edit with a section not allowed here is kept
// without the section, and a write may carry an empty list.
std::optional<storage::ChatAction> read_action(const json& action, const storage::Class* chat_class,
                                               ReplyTexts& texts) {
  const json& type = member(action, "type");
  if (!type.is_string()) return std::nullopt;
  if (type == "edit") {
    storage::ChatEditAction edit;
    const json& section = member(action, "section");
    if (section.is_string() &&
        context::section_allowed_for_chat(chat_class, section.get_ref<const std::string&>())) {
      edit.section = section.get<std::string>();
    }
    edit.instruction = texts.text(member(action, "instruction"));
    return edit;
  }
  if (type == "write") {
    return storage::ChatWriteAction{allowed_section_keys(member(action, "sections"), chat_class)};
  }
  return std::nullopt;
}

ai::AiError refused(std::string sentence) {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::move(sentence));
}

// The note of one captured scene: only the fields the scene gives, the worker's defaults for
// every other.
domain::NoteInput scene_note(const CapturedScene& scene, const storage::Class* chat_class,
                             const std::string& student_id, const std::string& today) {
  context::NoteSectionFields fields = context::note_section_fields(chat_class, scene.section_key);
  domain::NoteInput note;
  note.student_id = student_id;
  note.class_id = std::move(fields.class_id);
  note.date = today;
  note.domain = std::move(fields.label);
  note.activity = scene.scene;
  note.evidence = scene.detail;
  note.tags = {"대화"};
  note.fields.section_keys = std::move(fields.section_keys);
  return note;
}

// Saves the scenes one after the other; the first failure ends the saving, the notes before it
// stay.
Result<std::vector<std::string>, ai::AiError> save_scenes(storage::RecordStore& store,
                                                          const std::vector<CapturedScene>& scenes,
                                                          const storage::Class* chat_class,
                                                          const std::string& student_id) {
  // Read once, so all notes of a turn have the same date even if midnight passes while they are
  // saved.
  const std::string today = context::today_text(store.context().clock);
  std::vector<std::string> ids;
  for (const CapturedScene& scene : scenes) {
    auto saved = domain::note_save_worker(store, scene_note(scene, chat_class, student_id, today));
    if (!saved) return fail(refused(std::move(saved).error()));
    ids.push_back(saved->meta.id);
  }
  return ids;
}

ai::ChatProgress notes_saved_progress(std::string_view target_key, std::size_t saved) {
  ai::ChatProgress progress;
  progress.target_key = std::string(target_key);
  progress.step =
      ai::ChatProgress::Step{"기록 저장하는 중", fmt::format("기록 {}건 저장함", saved)};
  return progress;
}

// The user text of the flavour: its ten blocks, an empty line and the answer format.
std::string interviewer_user_text(const storage::RecordStore& store,
                                  const context::StudentChatContext& context,
                                  std::string teacher_message,
                                  const std::vector<std::string>& name_terms) {
  const storage::Class* chat_class = context.requested_class.get();
  std::string block;
  if (chat_class != nullptr) {
    block = context::subject_turn_block(context::subject_turn_context(
        store, context, context::class_subject_label(chat_class).value_or(""),
        std::move(teacher_message), name_terms));
  } else {
    block = context::homeroom_turn_block(
        context::homeroom_turn_context(store, context, std::move(teacher_message), name_terms));
  }
  const InterviewFlavour flavour =
      chat_class != nullptr ? InterviewFlavour::kSubject : InterviewFlavour::kHomeroom;
  return block + "\n\n" + std::string(interviewer_output_format(flavour));
}

}  // namespace

// Filters the model's list, for ready and for a write action. Order and repeats are kept; a value
// that is not an array gives an empty list.
std::vector<std::string> allowed_section_keys(const json& keys, const storage::Class* chat_class) {
  std::vector<std::string> out;
  if (!keys.is_array()) return out;
  for (const json& key : keys) {
    if (key.is_string() &&
        context::section_allowed_for_chat(chat_class, key.get_ref<const std::string&>())) {
      out.push_back(key.get<std::string>());
    }
  }
  return out;
}

// A reply value that is not an object, or is an empty one, yields only the fallback sentence and
// the profile as it stood.
InterviewerReply read_interviewer_reply(ChatRequestAnswer& answer,
                                        const context::StudentChatContext& context) {
  const storage::Class* chat_class = context.requested_class.get();
  ReplyTexts texts(answer);
  const json& reply = answer.value;
  InterviewerReply out;
  out.profile = context.profile;
  if (reply.is_object() && !reply.empty()) {
    out.say = texts.text(member(reply, "say"));
    out.questions = read_questions(member(reply, "questions"), texts);
    out.captured = read_captured(member(reply, "captured"), context, texts);
    // Only a homeroom chat may change the profile; in a subject chat a profile in the reply is
    // ignored.
    if (chat_class == nullptr) read_profile(member(reply, "profile"), out.profile, texts);
    out.ready = allowed_section_keys(member(reply, "ready"), chat_class);
  }
  // An empty reply still gives the teacher a sentence; questions alone are enough to do without
  // it.
  if (out.say.empty() && out.questions.empty()) out.say = "알겠어요.";
  out.action = read_action(member(reply, "action"), chat_class, texts);
  // Must follow the last texts.text call, as the warning covers the names met until then, and come
  // before the caller takes answer.warnings.
  texts.finish();
  return out;
}

// Scenes are saved only once the AI reply has been read, so a failure before save_scenes leaves no
// notes behind. A failed save fails the turn, and the reply is then not returned.
Result<ChatTurnReply, ai::AiError> chat_turn_body(const ChatWork& work,
                                                  const ChatTurnInput& input) {
  auto guard = begin_turn_job(*work.registry, input.target);
  if (!guard) return fail(std::move(guard).error());
  storage::RecordStore& store = *work.store;
  // One snapshot for the whole turn, so a settings change halfway does not split it between old
  // and new values.
  const storage::Settings settings = store.settings_snapshot();
  const std::string& student_id = input.target.student_id;

  auto chat_class = context::class_student_context(store, student_id, input.target.class_id);
  if (!chat_class) return fail(std::move(chat_class).error());
  auto context = context::student_chat_context(
      store, student_id, *chat_class ? &**chat_class : nullptr, input.target.chat_id);
  if (!context) return fail(std::move(context).error());
  work.progress(
      record_scan_progress(guard->key(), context->memo_notes.size() + context->notes.size()));

  // The gate goes by context_class, while flavour and sections go by requested_class; the two are
  // separate fields and must not be swapped.
  std::optional<std::string> class_id;
  if (context->context_class) class_id = context->context_class->meta.id;
  auto gated = ai_assist_gate(work.runtime, store, settings, ModelNeed::kChat, guard->token(),
                              student_id, std::move(class_id));
  if (!gated) return fail(std::move(gated).error());
  ChatAiRequest request = std::move(*gated);
  attach_progress_sink(request, work.progress, guard->key());

  auto message =
      context::teacher_message_text(store, input.teacher_message, input.attached_file_ids);
  if (!message) return fail(std::move(message).error());
  const deid::StudentMaskTerms terms = domain::build_student_mask_context(store, context->student);
  const std::vector<std::string> name_terms = deid::collect_mask_terms(terms);

  const InterviewFlavour flavour =
      context->requested_class ? InterviewFlavour::kSubject : InterviewFlavour::kHomeroom;
  std::string user_text = interviewer_user_text(store, *context, std::move(*message), name_terms);
  // Positional initialisation, so the order of the values must match the struct. request.progress
  // is dereferenced for the last one, hence attach_progress_sink above.
  auto answer = send_chat_request(
      {std::string(interviewer_request_kind(flavour)), interviewer_system_text(flavour),
       std::move(user_text), ai::ChatProgress::Step{"답 쓰는 중", ""}, "chat", std::nullopt,
       request, terms, ReaskProgressOnce(request.progress->sink, request.progress->target_key)});
  if (!answer) return fail(std::move(answer).error());

  InterviewerReply reply = read_interviewer_reply(*answer, *context);
  auto saved = save_scenes(store, reply.captured, context->requested_class.get(), student_id);
  if (!saved) return fail(std::move(saved).error());
  if (!saved->empty()) work.progress(notes_saved_progress(guard->key(), saved->size()));

  ChatTurnReply out;
  out.say = std::move(reply.say);
  out.questions = std::move(reply.questions);
  // Moved only now, after save_scenes has read it. saved_note_ids has one id per scene in the same
  // order, so captured[i] belongs to saved_note_ids[i].
  out.captured = std::move(reply.captured);
  out.saved_note_ids = std::move(*saved);
  out.profile = std::move(reply.profile);
  out.ready = std::move(reply.ready);
  out.action = std::move(reply.action);
  out.warnings = std::move(answer->warnings);
  if (auto notice = domain::notes_excluded_notice(context->excluded_labels)) {
    out.warnings.push_back({deid::AiWarningCode::kNotesExcluded, std::move(*notice)});
  }
  if (settings.workbench && settings.workbench->show_sent) out.sent = std::move(answer->sent_text);
  return out;
}

}  // namespace mireudam::chat
