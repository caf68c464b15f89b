// A conversation's memory as the chat commands read and edit it: the memory of a target's
// conversation, the teacher's rule list saved into it, and the step that takes back one
// de-identified text of a masking call. Thread rule: thread-safe; chat_memory_of holds the
// store's read lock for the lookup and the copy, save_chat_rules the write lock from the lookup
// to the end of its save. Neither touches the job registry, so a running job does not block them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "storage/records/chat_record.h"
#include "util/result.h"

namespace mireudam::chat {

inline constexpr std::size_t kMaxRuleChars = 200;

// The memory of the target's newest live conversation (of its chat id, when it names one); the
// empty memory when there is no such conversation or it has none. The target is not checked.
storage::ChatMemory chat_memory_of(const storage::RecordStore& store,
                                   const storage::ChatTarget& target);

// Under the store's write lock: the memory of the target's live conversation (the empty one when
// it has none), changed by `change`, then saved; the new memory. Fails with UNKNOWN "대화를 찾을
// 수 없습니다. 이미 지웠을 수 있습니다." when the target has no live conversation (nothing is
// created), or UNKNOWN and the save's sentence. `change` runs under the lock: it must not call the
// job registry.
Result<storage::ChatMemory, ai::AiError> update_chat_memory(
    storage::RecordStore& store, const storage::ChatTarget& target,
    const std::function<void(storage::ChatMemory&)>& change);

// Each rule trimmed and cut to its first 200 characters; the empty ones dropped, the order kept.
std::vector<std::string> clean_chat_rules(const std::vector<std::string>& rules);

// Replaces the rules of the target's conversation's memory (an empty, unmasked memory when it has
// none) by the cleaned rules, keeps the rest of the memory, saves, and returns the new memory.
// Fails with UNKNOWN "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다." when the target has no
// live conversation (nothing is created), or UNKNOWN and the save's sentence.
Result<storage::ChatMemory, ai::AiError> save_chat_rules(storage::RecordStore& store,
                                                         const storage::ChatTarget& target,
                                                         const std::vector<std::string>& rules);

// The text a masking call gave back, or DEID_FAILED "이름 가리기 결과가 없습니다." (not retryable)
// when it gave none.
Result<std::string, ai::AiError> masking_result_or_error(std::optional<std::string> masked);

}  // namespace mireudam::chat
