/*
 * Links chat targets to stored conversations and reads and writes targets as JSON. Both sides are
 * reduced to an owner pair of class and student, and comparing those pairs answers whether a
 * conversation belongs to a target. The checks and the search only read the record state handed
 * in, and pointers they return lead into it. In JSON, the kind picks one of three field tables; in
 * an object it may stand anywhere, so other values are held back until it is known.
 */
#include "storage/chat_target.h"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/record_store.h"
#include "storage/record_id.h"

namespace mireudam::storage {

const std::string_view kConversationMissing = "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";
const std::string_view kClassMissing = "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
const std::string_view kStudentChatNeedsSubjectClass =
    "학생 대화의 반은 교과 반이어야 합니다(담임 반 대화에는 반이 없습니다).";
const std::string_view kStudentNotInSubjectClass = "이 학생은 그 교과 반 명단에 없습니다.";

namespace {

// The ids that are present tell the kind: a student id means a student chat, with or without a
// class; a class id alone means a room; neither means a general chat. Two absent ids compare
// equal, an absent and a present one do not.
struct OwnerPair {
  std::optional<std::string> class_id;
  std::optional<std::string> student_id;

  bool operator==(const OwnerPair&) const = default;
};

OwnerPair owner_of(const Conversation& record) {
  return {record.class_id, record.student_id};
}

// Only the ids that belong to the kind are taken over, so a student id left in a room target has
// no effect on comparisons.
OwnerPair owner_of(const ChatTarget& target) {
  switch (target.kind) {
    case ChatTargetKind::kStudent:
      return {target.class_id, target.student_id};
    case ChatTargetKind::kRoom:
      return {target.class_id, std::nullopt};
    case ChatTargetKind::kGeneral:
      break;
  }
  return {};
}

// A deleted class is treated like an unknown one. The pointer leads into the state's map and must
// not outlive the entry.
const Class* live_class(const RecordStoreState& state, std::string_view id) {
  auto found = state.classes.find(id);
  if (found == state.classes.end() || !found->second.meta.live()) return nullptr;
  return &found->second;
}

// 26 characters of the ULID alphabet in either case; the value itself is not decoded.
bool has_ulid_form(std::string_view id) {
  // The letters I, L, O and U are missing from the alphabet, so an id containing one of them is
  // refused.
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZabcdefghjkmnpqrstvwxyz";
  return id.size() == 26 && id.find_first_not_of(kAlphabet) == std::string_view::npos;
}

Result<void> check_chat_id(const RecordStoreState& state, const ChatTarget& target) {
  if (!target.chat_id) return {};
  const std::string& id = *target.chat_id;
  if (!has_ulid_form(id) || !is_valid_record_id(id)) return fail(fmt::format("올바르지 않은 대화 id입니다: {}", id));
  auto stored = state.conversations.find(id);
  // A well-formed id that is not stored passes: it may belong to a conversation that has no record
  // yet.
  if (stored == state.conversations.end()) return {};
  if (!stored->second.meta.live()) return fail(std::string(kConversationMissing));
  // The whole pair must match. A conversation stored for a student within a class is refused for a
  // target naming the same student without the class.
  if (owner_of(stored->second) != owner_of(target)) {
    return fail("이 대화는 다른 상대의 대화입니다.");
  }
  return {};
}

Result<void> check_student(const RecordStoreState& state, const ChatTarget& target) {
  auto student = state.students.find(target.student_id);
  if (student == state.students.end() || !student->second.meta.live()) {
    return fail("학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  }
  // Without a class there is no roster to consult, and a live student is enough.
  if (!target.class_id) return {};
  const Class* subject = live_class(state, *target.class_id);
  if (subject == nullptr) return fail(std::string(kClassMissing));
  if (subject->kind != ClassKind::kSubject) {
    return fail(std::string(kStudentChatNeedsSubjectClass));
  }
  // The roster is searched from start to end, so the cost grows with the size of the class.
  for (const std::string& member : subject->member_ids) {
    if (member == target.student_id) return {};
  }
  return fail(std::string(kStudentNotInSubjectClass));
}

}  // namespace

ChatTarget ChatTarget::student(std::string student_id, std::optional<std::string> class_id,
                               std::optional<std::string> chat_id) {
  return {ChatTargetKind::kStudent, std::move(student_id), std::move(class_id),
          std::move(chat_id)};
}

ChatTarget ChatTarget::room(std::string class_id, std::optional<std::string> chat_id) {
  return {ChatTargetKind::kRoom, {}, std::move(class_id), std::move(chat_id)};
}

// The chat id is not optional here, because general conversations have no owner and only the id
// tells them apart.
ChatTarget ChatTarget::general(std::string chat_id) {
  return {ChatTargetKind::kGeneral, {}, std::nullopt, std::move(chat_id)};
}

nlohmann::ordered_json chat_target_json(const ChatTarget& target) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  switch (target.kind) {
    case ChatTargetKind::kStudent:
      out["kind"] = "student";
      out["studentId"] = target.student_id;
      if (target.class_id) out["classId"] = *target.class_id;
      if (target.chat_id) out["chatId"] = *target.chat_id;
      break;
    case ChatTargetKind::kRoom:
      out["kind"] = "room";
      // A room's class id and a general chat's id are written even when absent, as empty text,
      // because variant_reader requires those keys. The optional ids are left out instead.
      out["classId"] = target.class_id.value_or("");
      if (target.chat_id) out["chatId"] = *target.chat_id;
      break;
    case ChatTargetKind::kGeneral:
      out["kind"] = "general";
      out["chatId"] = target.chat_id.value_or("");
      break;
  }
  return out;
}

ChatTarget target_of_conversation(const Conversation& record) {
  OwnerPair owner = owner_of(record);
  // The student is tested first because a student chat may carry a class as well; testing the
  // class first would turn such a chat into a room.
  if (owner.student_id) {
    return ChatTarget::student(std::move(*owner.student_id), std::move(owner.class_id),
                               record.meta.id);
  }
  if (owner.class_id) return ChatTarget::room(std::move(*owner.class_id), record.meta.id);
  return ChatTarget::general(record.meta.id);
}

// Chat ids play no part, so two targets for different conversations of one student in one class
// are the same subject, and so are any two general targets.
bool same_subject(const ChatTarget& a, const ChatTarget& b) {
  return owner_of(a) == owner_of(b);
}

bool same_target_pair(const Conversation& record, const ChatTarget& target) {
  const OwnerPair owner = owner_of(record);
  switch (target.kind) {
    case ChatTargetKind::kStudent:
      return owner.student_id == target.student_id && owner.class_id == target.class_id;
    case ChatTargetKind::kRoom:
      // The class must be present on the record. Without that test a room target lacking a class
      // would match general conversations, as two absent ids compare equal.
      return !owner.student_id && owner.class_id && owner.class_id == target.class_id;
    case ChatTargetKind::kGeneral:
      return !owner.student_id && !owner.class_id;
  }
  return false;
}

Result<void> check_chat_target(const RecordStoreState& state, const ChatTarget& target) {
  // The chat id is judged before the class or the student, so a deleted conversation is reported
  // as such even if its class is gone too.
  if (auto checked = check_chat_id(state, target); !checked) return checked;
  switch (target.kind) {
    case ChatTargetKind::kRoom:
      if (live_class(state, target.class_id.value_or("")) == nullptr) {
        return fail(std::string(kClassMissing));
      }
      return {};
    case ChatTargetKind::kStudent:
      return check_student(state, target);
    case ChatTargetKind::kGeneral:
      break;
  }
  return {};
}

// Scans the conversations for the live one of this owner that was changed last. When the target
// names a chat id, at most one record can qualify. The result is null if none does, and otherwise
// points into the state.
const Conversation* find_conversation(const RecordStoreState& state, const ChatTarget& target) {
  const Conversation* best = nullptr;
  for (const auto& [id, record] : state.conversations) {
    if (!record.meta.live() || !same_target_pair(record, target)) continue;
    if (target.chat_id && id != *target.chat_id) continue;
    // Walking in id order, a later record wins ties on both time and revision.
    if (best == nullptr || std::tie(record.meta.updated_at, record.meta.rev) >=
                               std::tie(best->meta.updated_at, best->meta.rev)) {
      best = &record;
    }
  }
  return best;
}

// Builds a record in memory and stores nothing. Its id is empty when the target names no chat, and
// the owner ids are set so that owner_of gives the same pair for the record as for the target.
Conversation empty_conversation_for(const ChatTarget& target) {
  Conversation record;
  record.meta.id = target.chat_id.value_or("");
  OwnerPair owner = owner_of(target);
  record.class_id = std::move(owner.class_id);
  record.student_id = std::move(owner.student_id);
  return record;
}

}  // namespace mireudam::storage

namespace mireudam::json {
namespace {

using storage::ChatTarget;
using storage::ChatTargetKind;

// The order must match the names in read_kind, whose index is used here: "room" is at index 1 in
// both.
constexpr std::array<ChatTargetKind, 3> kKinds{ChatTargetKind::kStudent, ChatTargetKind::kRoom,
                                               ChatTargetKind::kGeneral};

// A required field that the optional member of the value holds.
ReadResult<void> read_required_text(Source& source, std::optional<std::string>& out) {
  // The text goes into the optional member only after a successful read, so a failure leaves that
  // member untouched.
  std::string text;
  if (auto done = Reader<std::string>::read(source, text); !done) return done;
  out = std::move(text);
  return {};
}

// The tables leave out `kind`, which the caller has already consumed and set. Their order fixes
// the positional form after the kind: a student chat is ["student", studentId, classId, chatId], a
// room ["room", classId, chatId]. All three are built on the first call, whichever kind is asked
// for.
const StructReader<ChatTarget>& variant_reader(ChatTargetKind kind) {
  static const auto student = StructReader<ChatTarget>("ChatTarget::Student")
                                  .short_arrays()
                                  .required("studentId", &ChatTarget::student_id)
                                  .optional("classId", &ChatTarget::class_id)
                                  .optional("chatId", &ChatTarget::chat_id);
  static const auto room =
      StructReader<ChatTarget>("ChatTarget::Room")
          .short_arrays()
          .custom("classId", Presence::kRequired,
                  [](Source& s, ChatTarget& t) { return read_required_text(s, t.class_id); })
          .optional("chatId", &ChatTarget::chat_id);
  static const auto general =
      StructReader<ChatTarget>("ChatTarget::General")
          .custom("chatId", Presence::kRequired,
                  [](Source& s, ChatTarget& t) { return read_required_text(s, t.chat_id); });
  switch (kind) {
    case ChatTargetKind::kStudent:
      return student;
    case ChatTargetKind::kRoom:
      return room;
    case ChatTargetKind::kGeneral:
      break;
  }
  return general;
}

// The `kind` value: a string naming one of the three kinds.
ReadResult<ChatTargetKind> read_kind(Source& source) {
  static const std::vector<std::string_view> names{"student", "room", "general"};
  // Peeking first lets a value that is not a string be refused with a type error before the name
  // lookup begins.
  auto value = source.peek();
  if (!value) return fail(std::move(value).error());
  if (*value != ValueKind::kString) return fail(source.invalid_type("variant identifier"));
  auto index = read_variant(source, names);
  if (!index) return fail(std::move(index).error());
  return kKinds[*index];
}

ReadResult<void> read_object(Source& source, ChatTarget& out) {
  if (auto open = source.begin_object(); !open) return open;
  std::optional<ChatTargetKind> kind;
  // The values of other keys are captured here in their order, because which table they belong to
  // is not known until the whole object has been seen.
  std::vector<std::pair<std::string, std::unique_ptr<Source>>> entries;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    if (**key == "kind") {
      if (kind) return fail(source.key_error("duplicate field `kind`"));
      auto read = read_kind(source);
      if (!read) return fail(std::move(read).error());
      kind = *read;
      continue;
    }
    auto captured = source.capture();
    if (!captured) return fail(std::move(captured).error());
    entries.emplace_back(std::move(**key), std::move(*captured));
  }
  if (!kind) return fail(source.data_error("missing field `kind`"));
  ChatTarget value;
  value.kind = *kind;
  auto done = variant_reader(*kind).engine().read_entries(entries, &value);
  if (!done) {
    ReadError error = std::move(done).error();
    // An error from a captured value may lack a position. It then gets the place the outer source
    // has reached, which is after the object's last entry and not at the faulty value.
    if (!error.has_position() && source.positioned()) {
      const ReadError here = source.data_error("");
      error.line = here.line;
      error.column = here.column;
    }
    return fail(std::move(error));
  }
  // Assigned only once the whole object has been read, so a failed read leaves the caller's target
  // as it was.
  out = std::move(value);
  return {};
}

ReadResult<void> read_array(Source& source, ChatTarget& out) {
  if (auto open = source.begin_array(); !open) return open;
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (!*more) {
    return fail(source.data_error("invalid length 0, expected " +
                                  Reader<ChatTarget>::expected()));
  }
  // In an array the kind has to be the first element, so the fields behind it can be read straight
  // from the source without capturing.
  auto kind = read_kind(source);
  if (!kind) return fail(std::move(kind).error());
  ChatTarget value;
  value.kind = *kind;
  if (auto done = variant_reader(*kind).engine().read_elements(source, &value); !done) {
    return done;
  }
  out = std::move(value);
  return {};
}

}  // namespace

ReadResult<void> Reader<ChatTarget>::read(Source& source, ChatTarget& out) {
  // Peeking chooses between the object and array forms; a value of another type is refused as a
  // type error.
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == ValueKind::kObject) return read_object(source, out);
  if (*kind == ValueKind::kArray) return read_array(source, out);
  return fail(source.invalid_type(expected()));
}

}  // namespace mireudam::json
