/*
 * Forms the JSON edge of the chat: readers describe the inputs, writers build the replies, and the
 * enter functions join the two around a body passed in by the caller. Each of them goes through
 * the one template `enter`, which gets the runtime, builds the ChatWork, runs the body and writes
 * its reply, handing back a failure from either step as it came. The begin functions ask the job
 * registry for a guard under the conversation's key, so turns, agent runs and drafts of the same
 * target use the same key.
 */
#include "chat/chat_entry.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "chat/internal/chat_progress.h"
#include "deid/ai_warning_json.h"

namespace mireudam::chat {

using nlohmann::ordered_json;

// The argument carries no data and only selects the overload. The reader is built once, on the
// first call, and lives until the program ends, so the returned reference stays valid. The quoted
// names are the keys callers send, so renaming one breaks them.
const json::StructReader<ChatTurnInput>& describe(std::type_identity<ChatTurnInput>) {
  static const auto reader = json::StructReader<ChatTurnInput>("ChatTurnInput", 0)
                                 .required("target", &ChatTurnInput::target)
                                 .required("teacherMessage", &ChatTurnInput::teacher_message)
                                 .optional("attachedFileIds", &ChatTurnInput::attached_file_ids);
  return reader;
}

// Takes the same keys as a chat turn plus an optional `web`, so input without that key is still
// accepted.
const json::StructReader<ChatAgentInput>& describe(std::type_identity<ChatAgentInput>) {
  static const auto reader = json::StructReader<ChatAgentInput>("ChatAgentInput", 0)
                                 .required("target", &ChatAgentInput::target)
                                 .required("teacherMessage", &ChatAgentInput::teacher_message)
                                 .optional("attachedFileIds", &ChatAgentInput::attached_file_ids)
                                 .optional("web", &ChatAgentInput::web);
  return reader;
}

// Only the student, the section and the mode must be given. classId and chatId may be absent, and
// draft_target then passes them on as they are.
const json::StructReader<DraftWriteInput>& describe(std::type_identity<DraftWriteInput>) {
  static const auto reader = json::StructReader<DraftWriteInput>("DraftWriteInput", 0)
                                 .required("studentId", &DraftWriteInput::student_id)
                                 .required("sectionKey", &DraftWriteInput::section_key)
                                 .required("mode", &DraftWriteInput::mode)
                                 .optional("instruction", &DraftWriteInput::instruction)
                                 .optional("batch", &DraftWriteInput::batch)
                                 .optional("chatId", &DraftWriteInput::chat_id)
                                 .optional("classId", &DraftWriteInput::class_id)
                                 .optional("targetBytes", &DraftWriteInput::target_bytes)
                                 .optional("basis", &DraftWriteInput::basis);
  return reader;
}

namespace {

// Starts from array() because a default ordered_json is null: an empty list must come out as []
// and not null.
ordered_json strings_json(const std::vector<std::string>& items) {
  ordered_json out = ordered_json::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

// No scenes give [], as with strings_json. The keys of each entry keep the order in which they are
// set here.
ordered_json captured_json(const std::vector<CapturedScene>& scenes) {
  ordered_json out = ordered_json::array();
  for (const CapturedScene& scene : scenes) {
    ordered_json entry = ordered_json::object();
    entry["sectionKey"] = scene.section_key;
    entry["scene"] = scene.scene;
    entry["detail"] = scene.detail;
    out.push_back(std::move(entry));
  }
  return out;
}

// The body's reply written by `write`, or its failure as it came.
template <class Reply, class Input, class Body, class Write>
Result<ordered_json, ai::AiError> enter(const ChatEntry& entry, const Body& body,
                                        const Input& input, Write write) {
  // A runtime that cannot be had ends the call before the body runs.
  auto runtime = entry.runtime();
  if (!runtime) return fail(std::move(runtime).error());
  // entry.events must not be null, as it is dereferenced here. The sink keeps a reference to that
  // object, so it must outlive each copy the body makes of the sink.
  const ChatWork work{std::move(*runtime), entry.store, entry.registry,
                      chat_progress_sink(*entry.events)};
  // Reply appears in no parameter, so it cannot be deduced and each caller names it, as in
  // enter<ChatTurnReply>; the other types follow from the arguments.
  Result<Reply, ai::AiError> reply = body(work, input);
  if (!reply) return fail(std::move(reply).error());
  return write(*reply);
}

}  // namespace

// Lists are written even when empty, while `action` and `sent` appear only when set, so a reader
// of this JSON must take their absence as none.
ordered_json chat_turn_reply_json(const ChatTurnReply& reply) {
  ordered_json out = ordered_json::object();
  out["say"] = reply.say;
  out["questions"] = storage::questions_json(reply.questions);
  out["captured"] = captured_json(reply.captured);
  out["savedNoteIds"] = strings_json(reply.saved_note_ids);
  out["profile"] = storage::chat_profile_json(reply.profile);
  out["ready"] = strings_json(reply.ready);
  if (reply.action) out["action"] = storage::chat_action_json(*reply.action);
  if (reply.sent) out["sent"] = *reply.sent;
  deid::add_warnings(out, reply.warnings);
  return out;
}

// `steps`, `questions`, `savedNoteIds` and `wrote` are always written. `batch` and `sent` appear
// only when set, `files` and `sources` only when not empty, and `masked` only as true: a missing
// `masked` means false.
ordered_json chat_agent_reply_json(const ChatAgentReply& reply) {
  ordered_json out = ordered_json::object();
  out["say"] = reply.say;
  out["steps"] = strings_json(reply.steps);
  out["questions"] = storage::questions_json(reply.questions);
  out["savedNoteIds"] = strings_json(reply.saved_note_ids);
  out["wrote"] = storage::wrote_items_json(reply.wrote);
  if (reply.batch) out["batch"] = storage::batch_draft_request_json(*reply.batch);
  if (reply.sent) out["sent"] = *reply.sent;
  deid::add_warnings(out, reply.warnings);
  if (!reply.files.empty()) out["files"] = strings_json(reply.files);
  if (!reply.sources.empty()) out["sources"] = storage::web_sources_json(reply.sources);
  if (reply.masked) out["masked"] = true;
  return out;
}

// The short_reason field goes out under the key `short`. Unlike the optional `sent`, the keys
// above it are written every time.
ordered_json draft_write_reply_json(const DraftWriteReply& reply) {
  ordered_json out = ordered_json::object();
  out["draft"] = storage::draft_json(reply.draft);
  out["versionId"] = reply.version_id;
  out["thread"] = reply.thread;
  out["short"] = reply.short_reason;
  out["ask"] = storage::write_draft_asks(reply.ask);
  if (reply.sent) out["sent"] = *reply.sent;
  deid::add_warnings(out, reply.warnings);
  return out;
}

// The function returned holds a reference, not a copy: it must not be called once `events` is
// gone.
ProgressSink chat_progress_sink(dispatch::EventSink& events) {
  return [&events](const ai::ChatProgress& progress) { emit_chat_progress(events, progress); };
}

Result<ordered_json, ai::AiError> enter_chat_turn(const ChatEntry& entry, const ChatTurnBody& body,
                                                  const ChatTurnInput& input) {
  return enter<ChatTurnReply>(entry, body, input, chat_turn_reply_json);
}

Result<ordered_json, ai::AiError> enter_chat_agent(const ChatEntry& entry,
                                                   const ChatAgentBody& body,
                                                   const ChatAgentInput& input) {
  return enter<ChatAgentReply>(entry, body, input, chat_agent_reply_json);
}

Result<ordered_json, ai::AiError> enter_draft_write(const ChatEntry& entry,
                                                    const DraftWriteBody& body,
                                                    const DraftWriteInput& input) {
  return enter<DraftWriteReply>(entry, body, input, draft_write_reply_json);
}

// Only student targets get a job here. Others are refused before the registry is touched, so there
// is no guard to release after that error.
Result<ChatJobGuard, ai::AiError> begin_turn_job(ChatJobRegistry& registry,
                                                 const storage::ChatTarget& target) {
  if (target.kind != storage::ChatTargetKind::kStudent) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                   "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 "
                                   "명단에서 학생을 골라 대화해 주세요."));
  }
  return registry.begin(chat_conversation_key(target));
}

// Has no test on the kind of target, so an agent run may also begin in a room or a general chat,
// where begin_turn_job refuses.
Result<ChatJobGuard, ai::AiError> begin_agent_job(ChatJobRegistry& registry,
                                                  const storage::ChatTarget& target) {
  return registry.begin(chat_conversation_key(target));
}

// The factory takes student, class, chat in that order. begin_draft_job builds its target the same
// way, so equal ids lead to the same conversation key.
storage::ChatTarget draft_target(const DraftWriteInput& input) {
  return storage::ChatTarget::student(input.student_id, input.class_id, input.chat_id);
}

// class_id and chat_id have the same type, so swapping them at a call would still compile but
// would ask for the job under a different target.
Result<ChatJobGuard, ai::AiError> begin_draft_job(ChatJobRegistry& registry,
                                                  const std::string& student_id,
                                                  const std::optional<std::string>& class_id,
                                                  const std::optional<std::string>& chat_id) {
  return registry.begin(
      chat_conversation_key(storage::ChatTarget::student(student_id, class_id, chat_id)));
}

}  // namespace mireudam::chat
