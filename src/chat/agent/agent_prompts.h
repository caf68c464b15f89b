// The fixed texts of the agent's system prompt: the instructions of each kind of conversation
// (general, homeroom room, subject room, homeroom student, subject student, the subject name
// filled in), the two file-editing blocks, the web-search block, and the sections block that
// states each writable section's byte limit with its character estimate and the writing rules.
// Lines are joined with "\n" and no text ends with a line break.
// Thread rule: pure; the sections block reads the store's catalog (it locks by itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/record_store_read.h"

namespace mireudam::chat::agent {

enum class AgentPromptKind { kGeneral, kRoom, kSubjectRoom, kStudent, kSubjectStudent };

// The instructions of `kind`, every "{subject}" replaced by `subject`.
std::string agent_system_prompt(AgentPromptKind kind, std::string_view subject = {});

// "파일 고치기" for a general conversation (6 lines) and for room and student ones (7 lines).
std::string general_file_block();
std::string record_file_block();
// "웹 검색" (4 lines).
std::string web_search_block();

// "- {key} ({label}): {limit}바이트 이하, 공백 포함 약 {estimate}자. 구성: {guide}": the school
// year's limit when the catalog has the key, else the built-in one; the estimate is
// limit × 0.9 ÷ 2.46 rounded half away from zero. None for a key without a built-in section.
std::optional<std::string> section_line(std::string_view key, const storage::RecordStoreRead& records);

// "[생기부 칸]\n", the keys' lines joined with "\n", "\n\n[글 규칙]\n" and the agent's writing
// rules (with the subject rules when a subject label is given).
std::string sections_block(const std::vector<std::string>& keys,
                           const storage::RecordStoreRead& records,
                           const std::optional<std::string>& subject_label);

}  // namespace mireudam::chat::agent
