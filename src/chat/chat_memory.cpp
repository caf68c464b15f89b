/*
 * Reads and edits the memory kept inside a conversation record. Reads copy it out under the
 * store's read lock; edits go through update_chat_memory, which holds the write lock over lookup,
 * change and save, so two edits cannot overwrite each other's result.
 */
#include "chat/chat_memory.h"

#include <utility>

#include "storage/record_files.h"
#include "text/utf8.h"

namespace mireudam::chat {

storage::ChatMemory chat_memory_of(const storage::RecordStore& store,
                                   const storage::ChatTarget& target) {
  auto locked = store.read();
  const storage::Conversation* found = storage::find_conversation(locked.state(), target);
  if (found == nullptr || !found->memory) return storage::ChatMemory{};
  return *found->memory;
}

std::vector<std::string> clean_chat_rules(const std::vector<std::string>& rules) {
  std::vector<std::string> out;
  for (const std::string& rule : rules) {
    // Trimming comes before the cut, so leading blanks do not use up the 200 characters, and a
    // rule of blanks alone becomes empty and is dropped.
    const std::string_view cut =
        text::truncate_chars(text::trim_white_space(rule), kMaxRuleChars);
    if (!cut.empty()) out.emplace_back(cut);
  }
  return out;
}

Result<storage::ChatMemory, ai::AiError> update_chat_memory(
    storage::RecordStore& store, const storage::ChatTarget& target,
    const std::function<void(storage::ChatMemory&)>& change) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Conversation* found = storage::find_conversation(state, target);
  if (found == nullptr) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                   std::string(storage::kConversationMissing)));
  }
  // The change is made on a copy of the record, so the stored conversation still has its old
  // memory until save_chat takes the new one.
  storage::Conversation record = *found;
  if (!record.memory) record.memory = storage::ChatMemory{};
  change(*record.memory);
  auto saved = storage::save_chat(state, std::move(record));
  if (!saved) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::move(saved).error()));
  }
  return *saved->memory;
}

Result<storage::ChatMemory, ai::AiError> save_chat_rules(storage::RecordStore& store,
                                                         const storage::ChatTarget& target,
                                                         const std::vector<std::string>& rules) {
  // Cleaned before the write lock is taken, which keeps that work out of the locked section; the
  // callback then only moves the finished list in.
  std::vector<std::string> cleaned = clean_chat_rules(rules);
  return update_chat_memory(store, target, [&](storage::ChatMemory& memory) {
    memory.rules = std::move(cleaned);
  });
}

Result<std::string, ai::AiError> masking_result_or_error(std::optional<std::string> masked) {
  if (!masked) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kDeidFailed, "이름 가리기 결과가 없습니다."));
  }
  return std::move(*masked);
}

}  // namespace mireudam::chat
