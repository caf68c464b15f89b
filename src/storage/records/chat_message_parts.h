// The small values a chat message carries and the members of the chat turn results: attached
// file tags, the AI's choice questions and the teacher's answers, the sections an agent wrote,
// the retry of a failed request, a batch drafting job, web sources, the turn's action and the
// batch request. Each value is described once for the strict reader (text or parsed value,
// object or positional form) and has one writer that builds its keys in field order; the
// enclosing writer decides the layout. Lists read as std::optional<std::vector<T>>: null is an
// absent list, [] an empty one. Unknown keys are skipped on reading and gone on the next write.
// Plain value types; the functions are pure and may run on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_read.h"

namespace mireudam::storage {

// A file the teacher attached to a message: {id, name} or [id, name].
struct ChatFileTag {
  std::string id;
  std::string name;  // as it was when the message was written; may be empty

  bool operator==(const ChatFileTag&) const = default;
};

// A choice question of the AI: {text, options, multi} or the array of those three.
struct ChatQuestion {
  std::string text;
  std::vector<std::string> options;
  bool multi = false;

  bool operator==(const ChatQuestion&) const = default;
};

// The teacher's answer to the question at the same position: {picked, own}.
struct ChatAnswer {
  std::vector<std::string> picked;
  std::string own;

  bool operator==(const ChatAnswer&) const = default;
};

// A section an agent wrote for a student: {studentId, sectionKey}.
struct ChatWroteItem {
  std::string student_id;
  std::string section_key;

  bool operator==(const ChatWroteItem&) const = default;
};

enum class ChatRetryKind { kTurn, kDraft, kAgent, kRoom };
// The mode of a draft request; also the `mode` of the section writer's argument.
enum class DraftMode { kNew, kAgain, kEdit, kShorter };

// What to send again after a failed request. Only `kind` is required; kinds are not tied to
// fields. The positional form has one to six values.
struct ChatRetry {
  ChatRetryKind kind = ChatRetryKind::kTurn;
  std::optional<std::string> text;
  std::optional<std::string> display;
  std::optional<std::string> section_key;
  std::optional<DraftMode> mode;
  std::optional<std::string> instruction;

  bool operator==(const ChatRetry&) const = default;
};

enum class ChatJobStatus { kQueued, kRunning, kDone, kStopped };

// A batch drafting job as its card shows it. The four lists are never absent; no relation
// between the fields is checked. The positional form has seven to nine values.
struct ChatJob {
  std::string id;
  std::string section_key;
  std::vector<std::string> student_ids;
  std::vector<std::string> done;
  std::vector<std::string> failed;
  std::vector<std::string> need;
  ChatJobStatus status = ChatJobStatus::kQueued;
  std::optional<std::string> current;
  std::optional<std::string> halt;

  bool operator==(const ChatJob&) const = default;
};

// A web page the agent drew on. The positional form has two or three values.
struct WebSource {
  std::string title;
  std::string url;
  std::optional<std::string> snippet;

  bool operator==(const WebSource&) const = default;
};

// What an interview turn asks the page to do: draft these sections, or revise a draft (without
// `section`, the section of the conversation's latest draft).
struct ChatWriteAction {
  std::vector<std::string> sections;

  bool operator==(const ChatWriteAction&) const = default;
};
struct ChatEditAction {
  std::optional<std::string> section;
  std::string instruction;

  bool operator==(const ChatEditAction&) const = default;
};
using ChatAction = std::variant<ChatWriteAction, ChatEditAction>;

// One section for many students, started by an agent turn; `need` lists the students skipped
// for having no record at all.
struct BatchDraftRequest {
  std::string section_key;
  std::vector<std::string> student_ids;
  std::vector<std::string> need;
  bool overwrite = false;

  bool operator==(const BatchDraftRequest&) const = default;
};

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::ChatRetryKind> {
  static constexpr std::array<std::pair<storage::ChatRetryKind, std::string_view>, 4> kNames{{
      {storage::ChatRetryKind::kTurn, "turn"},
      {storage::ChatRetryKind::kDraft, "draft"},
      {storage::ChatRetryKind::kAgent, "agent"},
      {storage::ChatRetryKind::kRoom, "room"},
  }};
};
template <>
struct EnumNames<storage::DraftMode> {
  static constexpr std::array<std::pair<storage::DraftMode, std::string_view>, 4> kNames{{
      {storage::DraftMode::kNew, "new"},
      {storage::DraftMode::kAgain, "again"},
      {storage::DraftMode::kEdit, "edit"},
      {storage::DraftMode::kShorter, "shorter"},
  }};
};
template <>
struct EnumNames<storage::ChatJobStatus> {
  static constexpr std::array<std::pair<storage::ChatJobStatus, std::string_view>, 4> kNames{{
      {storage::ChatJobStatus::kQueued, "queued"},
      {storage::ChatJobStatus::kRunning, "running"},
      {storage::ChatJobStatus::kDone, "done"},
      {storage::ChatJobStatus::kStopped, "stopped"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::storage {

const json::StructReader<ChatFileTag>& describe(std::type_identity<ChatFileTag>);
const json::StructReader<ChatQuestion>& describe(std::type_identity<ChatQuestion>);
const json::StructReader<ChatAnswer>& describe(std::type_identity<ChatAnswer>);
const json::StructReader<ChatWroteItem>& describe(std::type_identity<ChatWroteItem>);
const json::StructReader<ChatRetry>& describe(std::type_identity<ChatRetry>);
const json::StructReader<ChatJob>& describe(std::type_identity<ChatJob>);
const json::StructReader<WebSource>& describe(std::type_identity<WebSource>);

// Writers: every list element with all its keys ("" and [] included); a retry, job or source
// with its optional keys only when present; an empty list as [].
nlohmann::ordered_json file_tags_json(const std::vector<ChatFileTag>& tags);
nlohmann::ordered_json questions_json(const std::vector<ChatQuestion>& questions);
nlohmann::ordered_json answers_json(const std::vector<ChatAnswer>& answers);
nlohmann::ordered_json wrote_items_json(const std::vector<ChatWroteItem>& items);
nlohmann::ordered_json chat_retry_json(const ChatRetry& retry);
nlohmann::ordered_json chat_job_json(const ChatJob& job);
nlohmann::ordered_json web_sources_json(const std::vector<WebSource>& sources);
// `type` first; "write" always with `sections`, "edit" with `section` when present and
// `instruction` always.
nlohmann::ordered_json chat_action_json(const ChatAction& action);
// All four members, always, in field order.
nlohmann::ordered_json batch_draft_request_json(const BatchDraftRequest& batch);

}  // namespace mireudam::storage
