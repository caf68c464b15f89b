/*
 * Finds, lists and changes chat conversations in the record store. Reads copy or serialize a
 * stored conversation under the read lock; when a target has none, they answer with a fresh one
 * that is not saved, its profile gathered from earlier conversations of the same student. Changes
 * hold the write lock throughout, edit a copy of the record and pass it to save_chat. Deleting
 * first deals with the materials in the conversation's folder, then marks the conversation itself
 * deleted.
 */
#include "domain/conversation_workers.h"

#include <algorithm>
#include <unordered_set>

#include "storage/conversation_summary.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

using namespace storage;  // the record types and helpers the workers are made of

namespace {

using nlohmann::ordered_json;

// The first value of the field, in the order given, that is not blank; taken as stored.
std::optional<std::string> first_present(const std::vector<ChatProfile>& newest_first,
                                         std::optional<std::string> ChatProfile::*field) {
  // A blank value counts as missing, so the search goes on to older profiles instead of stopping
  // at an emptied field.
  for (const ChatProfile& profile : newest_first) {
    const std::optional<std::string>& value = profile.*field;
    if (value && !text::trim_white_space(*value).empty()) return value;
  }
  return std::nullopt;
}

// The class whose folder receives the files of a deleted conversation; nothing: shared folder.
std::optional<std::string> receiving_class(const RecordStoreState& state,
                                           const Conversation& body) {
  // The conversation's own class wins while it is live. If it was deleted, the search falls
  // through to the student's classes; without a student the files go to the shared folder.
  if (body.class_id) {
    auto found = state.classes.find(*body.class_id);
    if (found != state.classes.end() && found->second.meta.live()) return *body.class_id;
  }
  if (!body.student_id) return std::nullopt;
  const Class* chosen = nullptr;
  for (const auto& [id, record] : state.classes) {
    // Subject classes are passed over here, so they receive files only when the conversation names
    // them directly.
    if (!record.meta.live() || record.kind == ClassKind::kSubject) continue;
    const auto& members = record.member_ids;
    if (std::find(members.begin(), members.end(), *body.student_id) == members.end()) continue;
    // The class created earliest wins. The strict comparison keeps the first one visited when
    // creation times are equal, so the choice does not vary between calls.
    if (chosen == nullptr || record.meta.created_at < chosen->meta.created_at) chosen = &record;
  }
  if (chosen == nullptr) return std::nullopt;
  return chosen->meta.id;
}

// Whether the incoming messages no longer cover the memory's summary.
bool summary_lost(const Conversation& stored, const std::vector<ChatMessage>& incoming) {
  // The summary stands for the stored turns up to and including summary_through, and it is lost
  // when one of those is gone. With turns m1 to m4 and a summary through m2, incoming m1 and m2
  // keep it, while incoming m2 to m4 lose it because m1 is missing.
  if (!stored.memory || !stored.memory->summary_through) return false;
  const std::string& through = *stored.memory->summary_through;
  std::vector<std::string> covered;
  bool reached = false;
  for (const ChatMessage& message : stored.messages) {
    // Messages that are no turns are left out, so removing one does not cost the summary.
    if (!message.is_turn()) continue;
    covered.push_back(message.id);
    if (covered.back() == through) {
      reached = true;
      break;
    }
  }
  // The marked message is not among the stored turns, so there is nothing to compare against and
  // the summary is kept.
  if (!reached) return false;
  if (incoming.empty()) return true;
  std::unordered_set<std::string> kept;
  for (const ChatMessage& message : incoming) kept.insert(message.id);
  return std::any_of(covered.begin(), covered.end(),
                     [&](const std::string& id) { return !kept.contains(id); });
}

std::vector<ChatMessage> last_messages(const std::vector<ChatMessage>& messages) {
  // Tested before subtracting because the sizes are unsigned: a list shorter than the limit would
  // wrap to a huge offset. A list three over the limit loses its three oldest entries.
  const std::size_t skipped =
      messages.size() > kMaxStoredMessages ? messages.size() - kMaxStoredMessages : 0;
  return std::vector<ChatMessage>(messages.begin() + static_cast<std::ptrdiff_t>(skipped),
                                  messages.end());
}

// The class a list is asked for. The pointer refers into the store's state, so the filter is
// usable only while that lock is held.
struct ListFilter {
  const Class* room = nullptr;  // nothing: general conversations only
};

// Decides whether a conversation belongs in the list for the filter's class. One with neither
// class nor student is always shown. One with only a class shows under that class. One with a
// student needs the student to be a current member; it then shows under a subject class only if it
// names that class, and under another kind of class only if it names none.
bool admitted(const Conversation& body, const ListFilter& filter) {
  if (!body.class_id && !body.student_id) return true;
  if (filter.room == nullptr) return false;
  const Class& room = *filter.room;
  if (!body.student_id) return body.class_id == room.meta.id;
  const auto& members = room.member_ids;
  if (std::find(members.begin(), members.end(), *body.student_id) == members.end()) return false;
  if (room.kind == ClassKind::kSubject) return body.class_id == room.meta.id;
  return !body.class_id;
}

Result<void> handle_chat_files(RecordStoreState& state, const std::string& chat_id,
                               const Conversation& body, ChatDeleteFiles files) {
  const StoreContext& context = state.context();
  const auto target_class = receiving_class(state, body);
  const FileFolder destination =
      target_class ? FileFolder::of_class(*target_class) : FileFolder::shared();
  std::vector<std::string> ids;
  // The ids are gathered first so that state.materials is not being iterated while save_material
  // works on the state below.
  for (const auto& [id, record] : state.materials) {
    if (!record.meta.live()) continue;
    if (record.folder == FileFolder::of_chat(chat_id)) ids.push_back(id);
  }
  for (const std::string& id : ids) {
    Material record = state.materials.at(id);
    if (files == ChatDeleteFiles::kDelete) {
      // The deletion is saved before the files are removed, so a failed save leaves the files in
      // place.
      record.meta.deleted_at = util::now_timestamp(context.clock);
      if (auto saved = save_material(state, std::move(record)); !saved) {
        return fail(std::move(saved).error());
      }
      if (auto removed = delete_material_files(context, id); !removed) return removed;
      continue;
    }
    // Keeping the files means moving the material out of the conversation's folder, which is about
    // to lose its conversation.
    set_material_folder(record, destination);
    if (auto saved = save_material(state, std::move(record)); !saved) {
      return fail(std::move(saved).error());
    }
  }
  return {};
}

// Returns null for an unknown id and for a deleted conversation alike. The pointer refers into the
// state and must not outlive the caller's lock.
const Conversation* live_conversation(const RecordStoreState& state, std::string_view id) {
  auto found = state.conversations.find(id);
  if (found == state.conversations.end() || !found->second.meta.live()) return nullptr;
  return &found->second;
}

}  // namespace

// Object form only: the arguments are always objects from the page.
const json::StructReader<ChatSaveInput>& describe(std::type_identity<ChatSaveInput>) {
  static const auto reader = json::StructReader<ChatSaveInput>("ChatSaveInput", 0)
                                 .required("target", &ChatSaveInput::target)
                                 .required("messages", &ChatSaveInput::messages)
                                 .required("profile", &ChatSaveInput::profile)
                                 .required("idk", &ChatSaveInput::idk);
  return reader;
}

const json::StructReader<ChatUpdateInput>& describe(std::type_identity<ChatUpdateInput>) {
  // A key left out stays empty here, and chat_update_worker then leaves that part of the
  // conversation as it is.
  static const auto reader = json::StructReader<ChatUpdateInput>("ChatUpdateInput", 0)
                                 .required("id", &ChatUpdateInput::id)
                                 .optional("title", &ChatUpdateInput::title)
                                 .optional("pinned", &ChatUpdateInput::pinned);
  return reader;
}

const json::StructReader<ChatAttachInput>& describe(std::type_identity<ChatAttachInput>) {
  static const auto reader = json::StructReader<ChatAttachInput>("ChatAttachInput", 0)
                                 .required("id", &ChatAttachInput::id)
                                 .required("target", &ChatAttachInput::target);
  return reader;
}

const json::StructReader<ChatDeleteInput>& describe(std::type_identity<ChatDeleteInput>) {
  static const auto reader = json::StructReader<ChatDeleteInput>("ChatDeleteInput", 0)
                                 .required("id", &ChatDeleteInput::id)
                                 .required("files", &ChatDeleteInput::files);
  return reader;
}

const json::StructReader<ChatRulesInput>& describe(std::type_identity<ChatRulesInput>) {
  static const auto reader = json::StructReader<ChatRulesInput>("ChatRulesInput", 0)
                                 .required("target", &ChatRulesInput::target)
                                 .required("rules", &ChatRulesInput::rules);
  return reader;
}

// Each field is chosen on its own, so the result can mix conversations: if the newest has only a
// role and an older one has a role and a career, the newest role and the older career are
// returned. The read lock is taken here, so the get workers call this after their own lock's scope
// has ended.
ChatProfile profile_for_target(const RecordStore& store, const ChatTarget& target) {
  std::vector<std::pair<std::string, ChatProfile>> owned;  // updatedAt, profile; in id order
  {
    auto locked = store.read();
    for (const auto& [id, record] : locked->conversations) {
      if (!record.meta.live() || !same_target_pair(record, target)) continue;
      owned.emplace_back(record.meta.updated_at, record.profile);
    }
  }
  // Timestamps are compared as text, newest first; equal ones stay in id order because the sort is
  // stable.
  std::stable_sort(owned.begin(), owned.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ChatProfile> newest_first;
  for (auto& entry : owned) newest_first.push_back(std::move(entry.second));
  ChatProfile out;
  for (auto field : {&ChatProfile::role, &ChatProfile::club, &ChatProfile::career}) {
    out.*field = first_present(newest_first, field);
  }
  return out;
}

Result<Conversation> chat_get_worker(const RecordStore& store, const ChatTarget& target) {
  {
    // The scope covers the check and the lookup, so both see the same state, and the found
    // conversation is copied before the lock is released.
    auto locked = store.read();
    if (auto checked = check_chat_target(locked.state(), target); !checked) {
      return fail(std::move(checked).error());
    }
    if (const Conversation* found = find_conversation(locked.state(), target)) return *found;
  }
  // Nothing is written for a target without a conversation; the record first enters the store when
  // chat_save_worker saves it.
  Conversation fresh = empty_conversation_for(target);
  if (target.kind == ChatTargetKind::kStudent) fresh.profile = profile_for_target(store, target);
  return fresh;
}

namespace {

// The key of a target's kept answer: its kind and fields, each field with its length (or a mark
// where it is missing).
std::string kept_answer_key(const ChatTarget& target) {
  // The lengths keep different targets from sharing a key even when ids contain spaces. Student
  // "s1" with class "c 2" and no chat adds " 2:s1 3:c 2 -" after the kind; an empty id gives "
  // 0:", which differs from the missing mark.
  std::string key = "chat_get ";
  key += std::to_string(static_cast<int>(target.kind));
  const auto add = [&key](const std::string* field) {
    key += field ? " " + std::to_string(field->size()) + ":" + *field : std::string(" -");
  };
  add(&target.student_id);
  add(target.class_id ? &*target.class_id : nullptr);
  add(target.chat_id ? &*target.chat_id : nullptr);
  return key;
}

}  // namespace

Result<json::JsonText> chat_get_text_worker(const RecordStore& store, const ChatTarget& target) {
  json::JsonText answer;
  {
    auto locked = store.read();
    // The target is checked before any kept text is looked up, so a target that is refused now is
    // not answered from an earlier request.
    if (auto checked = check_chat_target(locked.state(), target); !checked) {
      return fail(std::move(checked).error());
    }
    if (const Conversation* found = find_conversation(locked.state(), target)) {
      // A conversation opened again before any change gets the text written the first time.
      const std::string key = kept_answer_key(target);
      // Read under the same lock as the record, so the text is stored and looked up for the state
      // it was written from.
      const std::uint64_t revision = locked.state().revision();
      if (auto kept = store.kept_answer(key, revision)) {
        answer.text = std::move(*kept);
        return answer;
      }
      storage::append_chat_text(answer.text, *found);
      store.keep_answer(key, revision, answer.text);
      return answer;
    }
  }
  // Built after the lock is released, so this text belongs to no particular revision and is not
  // kept.
  Conversation fresh = empty_conversation_for(target);
  if (target.kind == ChatTargetKind::kStudent) fresh.profile = profile_for_target(store, target);
  storage::append_chat_text(answer.text, fresh);
  return answer;
}

std::vector<ordered_json> chat_list_worker(const RecordStore& store,
                                           const std::optional<std::string>& class_id) {
  std::vector<ordered_json> items;
  {
    auto locked = store.read();
    const RecordStoreState& state = locked.state();
    ListFilter filter;
    if (class_id) {
      auto found = state.classes.find(*class_id);
      // An unknown or deleted class leaves the filter empty, which gives the same list as asking
      // without a class.
      if (found != state.classes.end() && found->second.meta.live()) filter.room = &found->second;
    }
    for (const auto& [id, record] : state.conversations) {
      if (!record.meta.live()) continue;
      // An empty conversation is listed only if it has a title.
      if (record.messages.empty() && !record.title) continue;
      if (admitted(record, filter)) items.push_back(conversation_contents(record));
    }
  }
  // Pinned conversations come first, then the latest update, then the higher id. The comparison
  // relies on conversation_contents supplying a boolean "pinned" and string "updatedAt" and "id";
  // get_ref throws when the type differs.
  std::stable_sort(items.begin(), items.end(), [](const ordered_json& a, const ordered_json& b) {
    const bool a_pinned = a["pinned"].get<bool>();
    const bool b_pinned = b["pinned"].get<bool>();
    if (a_pinned != b_pinned) return a_pinned;
    const auto& a_time = a["updatedAt"].get_ref<const std::string&>();
    const auto& b_time = b["updatedAt"].get_ref<const std::string&>();
    if (a_time != b_time) return a_time > b_time;
    return a["id"].get_ref<const std::string&>() > b["id"].get_ref<const std::string&>();
  });
  return items;
}

Result<Conversation> chat_save_worker(RecordStore& store, const ChatSaveInput& input) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  if (auto checked = check_chat_target(state, input.target); !checked) {
    return fail(std::move(checked).error());
  }
  const Conversation* found = find_conversation(state, input.target);
  Conversation record = found ? *found : empty_conversation_for(input.target);
  // Must run before the messages are replaced, as it compares the old list with the new. It gets
  // the whole incoming list, so messages cut only by the storage limit do not clear the summary. A
  // true result also implies that memory is set, which makes the dereferences below valid.
  if (summary_lost(record, input.messages)) {
    record.memory->summary.clear();
    record.memory->summary_through.reset();
    record.memory->masked = false;
  }
  record.messages = last_messages(input.messages);
  record.profile = input.profile;
  record.idk = input.idk;
  return save_chat(state, std::move(record));
}

Result<ordered_json> chat_update_worker(RecordStore& store, const ChatUpdateInput& input) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Conversation* found = live_conversation(state, input.id);
  if (found == nullptr) return fail(std::string(kConversationMissing));
  Conversation record = *found;
  // White space is collapsed before the cut, so runs of spaces do not use up the title's length. A
  // blank title removes the stored one.
  if (input.title) {
    std::string title(text::truncate_chars(collapse_white_space(*input.title), kMaxTitleChars));
    record.title = title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
  }
  if (input.pinned) record.pinned = *input.pinned;
  auto saved = save_chat(state, std::move(record));
  if (!saved) return fail(std::move(saved).error());
  return conversation_contents(*saved);
}

Result<Conversation> chat_attach_worker(RecordStore& store, const ChatAttachInput& input) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Conversation* found = live_conversation(state, input.id);
  if (found == nullptr) return fail(std::string(kConversationMissing));
  Conversation record = *found;
  // Attaching works once: a conversation that already has a class or a student is refused, so it
  // cannot be moved to another.
  if (record.class_id || record.student_id) return fail("이미 학생이나 반과 이어진 대화입니다.");
  ChatTarget target = input.target;
  // The conversation is already identified by input.id, so a chat id in the target is dropped
  // before the target is checked.
  target.chat_id.reset();
  if (target.kind == ChatTargetKind::kGeneral) return fail("이을 학생이나 반이 없습니다.");
  if (auto checked = check_chat_target(state, target); !checked) {
    return fail(std::move(checked).error());
  }
  // A student target may also carry a class, in which case both are stored; a class target leaves
  // student_id empty.
  record.class_id = target.class_id;
  if (target.kind == ChatTargetKind::kStudent) record.student_id = target.student_id;
  return save_chat(state, std::move(record));
}

Result<void> chat_delete_worker(RecordStore& store, const ChatDeleteInput& input) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const Conversation* found = live_conversation(state, input.id);
  if (found == nullptr) return fail(std::string(kConversationMissing));
  Conversation record = *found;
  // Done while the conversation is still live: a failure here returns before it is marked deleted.
  // The files' new folder is worked out from the class and student in this copy.
  if (auto handled = handle_chat_files(state, input.id, record, input.files); !handled) {
    return handled;
  }
  record.meta.deleted_at = util::now_timestamp(state.context().clock);
  auto saved = save_chat(state, std::move(record));
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
