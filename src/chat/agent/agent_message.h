// What an agent turn puts into its prompt for one teacher message: the attached files added to the
// run's file list, the labels "자료1" … of the files that have text, the teacher's message with
// the note naming the attached files, the context of a general conversation (the files it may
// see, its rules, its recent turns, the teacher's words), each part that can hold a name masked
// with the run's table.
// Thread rule: the turn's task; the store locks by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/agent_context.h"
#include "chat/context/internal/roster_names.h"
#include "deid/alias_table.h"
#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::chat::agent {

// The attached files appended to `files`: an id already listed, missing or deleted is skipped;
// a text that cannot be read fails with UNKNOWN and the store's sentence.
Result<std::vector<context::MaterialWithText>, ai::AiError> add_attached_files(
    const storage::RecordStore& store, std::vector<context::MaterialWithText> files,
    const std::optional<std::vector<std::string>>& attached_ids);

// "자료{n}" from 1 over the files with text only, in order.
std::vector<context::LabelledMaterial> label_materials(
    std::vector<context::MaterialWithText> files);

// One name per attached id that the list holds, in the ids' order: in a general conversation a
// file that is personal (or not marked) by its label alone, every other as "{label} 「{name}」".
std::vector<std::string> attached_file_names(
    const std::optional<std::vector<std::string>>& attached_ids,
    const std::vector<context::LabelledMaterial>& files, bool general);

// The trimmed message (or `default_message` when it is empty and files are attached) and
// "\n[이 메시지에 붙인 파일] {names} — 먼저 이 파일을 읽어 보세요."; UNKNOWN "보낼 말이 없습니다.
// 할 일을 적거나 파일을 붙여 주세요." with neither text nor a file.
Result<std::string, ai::AiError> agent_turn_message(
    std::string_view teacher_message, const std::optional<std::vector<std::string>>& attached_ids,
    const std::vector<context::LabelledMaterial>& files, bool general,
    std::string_view default_message);

// `text` masked with the run's table, its alias mentions first rewritten so they are no labels
// (the labels kept as typed); none when masking fails.
std::optional<std::string> mask_context_text(deid::AliasTable& table, const std::string& text);

// "[볼 수 있는 파일]" (personal files' lines masked, "- 없음" for none), the conversation's rules
// (masked, as the memory's masked text or as the teacher's words), "[최근 대화]" (masked answers
// and the teacher's earlier messages masked, "(처음)" for none) and "[교사의 말]" with the
// message, joined by an empty line. The message comes masked from the caller.
std::string general_agent_context(const storage::RecordStore& store,
                                  const storage::ChatTarget& target,
                                  const std::vector<context::LabelledMaterial>& files,
                                  deid::AliasTable& table, std::string_view message);

}  // namespace mireudam::chat::agent
