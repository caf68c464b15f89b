// The body of chat_compact: folds the turns of a conversation that dropped out of the prompt
// window into its memory's summary and reads the newer turns for the teacher's writing rules,
// with one masked AI request, then stores the memory.
//
// The job "memory:" + the conversation's key is held from before the gate until the memory is
// stored (or the store step failed), so two compactions of one conversation never overlap and an
// older one can never store over a newer summary; the conversation's own turns run beside it
// under their own key. Each compaction folds and reads at most 40 turns per window, oldest first,
// so a long conversation is caught up call after call.
//
// Locks: the store's read lock only while the conversation, the settings and the student or class
// are looked up and copied; none while the AI works; the write lock from the second lookup of the
// conversation to the end of its save. The registry is never asked while a store lock is held.
// Thread rule: any thread; blocks on the caller's thread (a Long-pool worker) while the AI works.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "chat/chat_jobs.h"
#include "deid/ai_warning.h"
#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::chat {

struct CompactionHooks {
  // Called on the compaction's thread once the AI answered and before the store step.
  std::function<void()> before_store;
};

// True when the memory was updated and saved; false, with no job, no gate and no request, when
// the target has no conversation or nothing to compact. Fails, leaving the memory unchanged, with
// the registry's busy error, the gate's refusals, a missing class or student (UNKNOWN "반을(를)
// …" / "학생을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."), a masking failure, DEID_FAILED
// "이름 가리기 결과가 없습니다.", every failure of the send step, UNKNOWN "대화를 찾을 수 없습니다.
// 이미 지웠을 수 있습니다." when the conversation went away meanwhile, or UNKNOWN with the store's
// sentence.
// With `warnings`: once a student conversation's memory is stored, the OTHER warning "다른 학생
// 이름이 들어 있어요: {}. 맞는지 확인해 주세요." is appended when its new summary or rules name
// other students by their full names, as drafting replies warn of them.
Result<bool, ai::AiError> compact_chat_memory(std::shared_ptr<ai::AiRuntime> runtime,
                                              storage::RecordStore& store,
                                              ChatJobRegistry& registry,
                                              const storage::ChatTarget& target,
                                              const CompactionHooks& hooks = {},
                                              std::vector<deid::AiWarning>* warnings = nullptr);

// The answer of chat_compact: `true` or `false`, or, when the stored memory raised warnings,
// {"compacted": true, "warnings": [...]} (the warnings as every AI answer writes them), so the
// teacher is shown them as after a drafting reply.
nlohmann::ordered_json compaction_answer(bool compacted,
                                         const std::vector<deid::AiWarning>& warnings);

}  // namespace mireudam::chat
