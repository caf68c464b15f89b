// Where the chat workspace's AI work enters the core: the arguments of chat_turn, chat_agent and
// draft_write, the replies they answer, the bodies that do the work, and how each body opens its
// job.
//
// A command reads its `input`, obtains the AI runtime, makes the progress sink and runs its body
// with a ChatWork; the body's reply is written as one compact object, its failure as the AI error
// value. The bodies register the conversation's job first (begin_turn_job, begin_agent_job,
// begin_draft_job), so a conversation runs one AI job at a time and 「멈추기」 reaches it through
// the guard's stop token. A guard exists only once the registry took the key, so a refused call
// never ends the job that holds it; dropping the guard on any way out frees the key.
//
// Thread rule: the openers are thread-safe (the registry's own lock); a body runs on the
// command's Long-pool task and may call the progress sink from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "chat/chat_jobs.h"
#include "chat/internal/assist_gate.h"
#include "deid/ai_warning.h"
#include "dispatch/event_sink.h"
#include "json/json_read.h"
#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/records/chat_message_parts.h"
#include "storage/records/chat_record.h"
#include "storage/records/draft_record.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::chat {

// ---------------------------------------------------------------------------------------------
// Arguments, each read from `input`: optional members given null are absent, unknown members
// are ignored, a required member missing or null is an argument error.

struct ChatTurnInput {
  storage::ChatTarget target;  // the turn body takes a student target only
  std::string teacher_message;
  std::optional<std::vector<std::string>> attached_file_ids;
};

struct ChatAgentInput {
  storage::ChatTarget target;  // any kind
  std::string teacher_message;
  std::optional<std::vector<std::string>> attached_file_ids;
  std::optional<bool> web;  // web search and pages allowed (a general conversation's switch)
};

struct DraftWriteInput {
  std::string student_id;
  std::string section_key;
  storage::DraftMode mode = storage::DraftMode::kNew;
  std::optional<std::string> instruction;  // the teacher's instruction for "edit"
  std::optional<bool> batch;               // one step of a class-wide batch
  std::optional<std::string> chat_id;      // the conversation the drafting belongs to
  std::optional<std::string> class_id;     // the section's class (a subject class)
  std::optional<std::uint32_t> target_bytes;  // NEIS bytes asked for; a whole number only
  std::optional<std::string> basis;        // the text to write from (an answer the teacher chose)
};

const json::StructReader<ChatTurnInput>& describe(std::type_identity<ChatTurnInput>);
const json::StructReader<ChatAgentInput>& describe(std::type_identity<ChatAgentInput>);
const json::StructReader<DraftWriteInput>& describe(std::type_identity<DraftWriteInput>);

// ---------------------------------------------------------------------------------------------
// Replies. Lists are always written (possibly []), the profile always ({} when nothing is
// known); the members marked "only when" are left out otherwise. Never a null.

// A scene taken from the teacher's answer, for one record section.
struct CapturedScene {
  std::string section_key;
  std::string scene;
  std::string detail;

  bool operator==(const CapturedScene&) const = default;
};

struct ChatTurnReply {
  std::string say;
  std::vector<storage::ChatQuestion> questions;
  std::vector<CapturedScene> captured;
  std::vector<std::string> saved_note_ids;
  storage::ChatProfile profile;
  std::vector<std::string> ready;            // sections ready to be written
  std::optional<storage::ChatAction> action;  // only when the turn asks for one
  std::optional<std::string> sent;            // the text as sent, only when the body gives it
  std::vector<deid::AiWarning> warnings;
};

struct ChatAgentReply {
  std::string say;
  std::vector<std::string> steps;  // the run's step labels, in order
  std::vector<storage::ChatQuestion> questions;
  std::vector<std::string> saved_note_ids;
  std::vector<storage::ChatWroteItem> wrote;
  std::optional<storage::BatchDraftRequest> batch;  // only when the run asked for one
  std::optional<std::string> sent;
  std::vector<deid::AiWarning> warnings;
  std::vector<std::string> files;             // written only when not empty
  std::vector<storage::WebSource> sources;    // written only when not empty
  bool masked = false;                        // written (as true) only when set
};

struct DraftWriteReply {
  storage::Draft draft;  // the whole draft after the new version was saved
  std::string version_id;
  std::string thread;
  std::string short_reason;  // member `short`
  std::vector<storage::DraftAsk> ask;
  std::optional<std::string> sent;
  std::vector<deid::AiWarning> warnings;
};

// say, questions, captured, savedNoteIds, profile, ready, action?, sent?, warnings.
nlohmann::ordered_json chat_turn_reply_json(const ChatTurnReply& reply);
// say, steps, questions, savedNoteIds, wrote, batch?, sent?, warnings, files?, sources?, masked?.
nlohmann::ordered_json chat_agent_reply_json(const ChatAgentReply& reply);
// draft, versionId, thread, short, ask, sent?, warnings.
nlohmann::ordered_json draft_write_reply_json(const DraftWriteReply& reply);

// ---------------------------------------------------------------------------------------------
// Bodies.

// What a body works with: the runtime and the store shared with every other command, the
// process's job registry, and the sink that sends one "chat:progress" event per call.
struct ChatWork {
  std::shared_ptr<ai::AiRuntime> runtime;
  std::shared_ptr<storage::RecordStore> store;
  ChatJobRegistry* registry = nullptr;
  ProgressSink progress;
};

using ChatTurnBody =
    std::function<Result<ChatTurnReply, ai::AiError>(const ChatWork&, const ChatTurnInput&)>;
using ChatAgentBody =
    std::function<Result<ChatAgentReply, ai::AiError>(const ChatWork&, const ChatAgentInput&)>;
using DraftWriteBody =
    std::function<Result<DraftWriteReply, ai::AiError>(const ChatWork&, const DraftWriteInput&)>;

// The three bodies. A command is registered only when its body is given.
struct ChatBodies {
  ChatTurnBody turn;
  ChatAgentBody agent;
  DraftWriteBody draft;
};

// What a command hands over once its input is read: how to obtain the runtime (built on the
// first AI call of the process), the shared store, the registry and where events go.
struct ChatEntry {
  std::function<Result<std::shared_ptr<ai::AiRuntime>, ai::AiError>()> runtime;
  std::shared_ptr<storage::RecordStore> store;
  ChatJobRegistry* registry = nullptr;
  dispatch::EventSink* events = nullptr;
};

// The sink of a command: each call writes one update and emits it to every window
// (emit_chat_progress); it holds the event sink, which outlives the command.
ProgressSink chat_progress_sink(dispatch::EventSink& events);

// The outline after the input was read: the runtime (its failure is the answer), the progress
// sink, the body, and the body's reply written compact. A body that throws lets the exception
// through (the dispatcher answers its fixed sentence); the guard it holds ends the job.
Result<nlohmann::ordered_json, ai::AiError> enter_chat_turn(const ChatEntry& entry,
                                                            const ChatTurnBody& body,
                                                            const ChatTurnInput& input);
Result<nlohmann::ordered_json, ai::AiError> enter_chat_agent(const ChatEntry& entry,
                                                             const ChatAgentBody& body,
                                                             const ChatAgentInput& input);
Result<nlohmann::ordered_json, ai::AiError> enter_draft_write(const ChatEntry& entry,
                                                              const DraftWriteBody& body,
                                                              const DraftWriteInput& input);

// ---------------------------------------------------------------------------------------------
// Job openings: the first step of every body.

// An interviewer turn: a student target only; a room or general target is refused with UNKNOWN
// "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 명단에서 학생을 골라 대화해
// 주세요." before anything is registered. Otherwise the guard of the conversation's key, or the
// registry's busy error.
Result<ChatJobGuard, ai::AiError> begin_turn_job(ChatJobRegistry& registry,
                                                 const storage::ChatTarget& target);

// An agent turn: a target of any kind.
Result<ChatJobGuard, ai::AiError> begin_agent_job(ChatJobRegistry& registry,
                                                  const storage::ChatTarget& target);

// Drafting from a student's chat: the key of the student target {student_id, class_id, chat_id},
// shared with that conversation's turns.
Result<ChatJobGuard, ai::AiError> begin_draft_job(ChatJobRegistry& registry,
                                                  const std::string& student_id,
                                                  const std::optional<std::string>& class_id,
                                                  const std::optional<std::string>& chat_id);

// The student target drafting works on: {student_id, class_id, chat_id} of the input.
storage::ChatTarget draft_target(const DraftWriteInput& input);

}  // namespace mireudam::chat
