// How a memory compaction hides names: the tables of its target, the preparation of each text
// that goes into the request, and the restoring of what the AI answered.
//
// Every request is masked whole with the target's table in one call (after each text's typed
// alias mentions were rewritten so they read as no label). A student or room conversation's
// table is its own; a general conversation's is a table over every student of the store, their
// given names included, and each of its lines is masked alone first, so that a line that cannot
// be masked is left out instead of holding up the whole conversation.
// The tables are read through the store's read-only interface (each read under its own lock).
// Thread rule: a MemoryMasking belongs to one compaction; the functions are otherwise pure.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/alias_table.h"
#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::chat {

// What stands in for a line of a general conversation that cannot be masked.
inline constexpr std::string_view kHiddenLine = "(가린 내용)";

struct MemoryMasking {
  // The table masks the whole request (every target).
  bool masks_request = false;
  // General conversations: each line (and the summary) is masked alone first, kHiddenLine when
  // it cannot be.
  bool masks_each_line = false;
  std::optional<deid::AliasTable> aliases;  // always set once built
  // The name forms the table hides, for cutting a line without splitting a name.
  std::vector<std::string> name_terms;
  // A marked line was masked: the stored memory then holds text from masked messages.
  bool masked_line = false;
  // A student conversation: the full names restored for anyone but its student are other
  // students, listed by the readers below.
  bool has_own_student = false;
};

// The tables of the target: a room's class table, a student's table (with "학생A" reserved), or
// for a general conversation a table over every student, their given names masked too. Fails with UNKNOWN
// "반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다." or "학생을(를) 찾을 수 없습니다. 이미
// 삭제되었을 수 있습니다." (not retryable, no detail, no action) when the class or the student is
// gone.
Result<MemoryMasking, ai::AiError> memory_masking_table(const storage::RecordStoreRead& records,
                                                        const storage::ChatTarget& target);

// One text of the request: its typed alias mentions rewritten (and kept as typed in the table);
// for a general conversation the text alias-masked, or kHiddenLine when that fails (a `marked`
// line masked marks the stored memory as holding masked text).
std::string prepare_memory_line(MemoryMasking& masking, const std::string& text, bool marked);

// A rule of the memory: its alias mentions rewritten with a request table, else as it is (rules
// are never alias-masked).
std::string prepare_memory_rule(MemoryMasking& masking, const std::string& rule);

// The names of an answer's text put back with the run's table. With `other_students`, a student
// conversation's other students restored by their full names join it (each once).
std::string restore_memory_text(const MemoryMasking& masking, std::string_view text,
                                std::vector<std::string>* other_students = nullptr);

// The answer's "summary": as text, trimmed, restored, trimmed, its first 1200 characters.
std::string read_memory_summary(const nlohmann::json& answer, const MemoryMasking& masking,
                                std::vector<std::string>* other_students = nullptr);

// The answer's "rules" when it is an array: each restored and cleaned (clean_answered_rule), the
// empty ones skipped, at most 12. Without such an array, `current` unchanged.
std::vector<std::string> read_memory_rules(const nlohmann::json& answer,
                                           const MemoryMasking& masking,
                                           const std::vector<std::string>& current,
                                           std::vector<std::string>* other_students = nullptr);

}  // namespace mireudam::chat
