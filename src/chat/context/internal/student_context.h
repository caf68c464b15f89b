// Everything the record store holds about one student's conversation before the chat or the agent
// talks to an AI about it: the student, the class the context is about, the newest conversation,
// the profile of earlier chats, the notes that may go out (and a label for each that may not), the
// target's materials with their texts, and the material lines that speak of the student (a name
// split over a line break joined first). Nothing in it is masked: a caller masks what it puts into
// a prompt. Each store read takes the read lock for itself alone, so the context is not one
// snapshot; material texts are read, and searched, with no lock held. Thread rule: any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/context_builders.h"
#include "chat/context/internal/roster_names.h"
#include "deid/mask_error.h"
#include "deid/name_matcher.h"
#include "providers/ai_error.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::chat::context {

struct StudentChatContext {
  storage::Student student;
  std::vector<storage::Note> memo_notes;
  std::vector<storage::Note> notes;
  std::vector<std::string> evidence_texts;
  std::vector<std::string> excluded_labels;
  std::vector<MaterialLines> mentions;        // per material that speaks of the student
  std::vector<MaterialWithText> materials;    // the stored texts, unaltered
  std::optional<storage::Class> context_class;
  std::optional<storage::Conversation> conversation;
  storage::ChatProfile profile;
  // The class the chat target names, kept in an allocation of its own so that a pointer to it (the
  // chat class of the builders) stays valid when the context moves.
  std::unique_ptr<const storage::Class> requested_class;
};

// Builds the term matcher of a call; the program passes deid::build_name_matcher.
using MatcherBuilder = std::function<Result<std::optional<deid::NameMatcher>, deid::MaskError>(
    const std::vector<std::string>&)>;

// The live materials of the target, by createdAt, then id: a material without folder whose class is
// in the target's class list, the shared folder always, a class folder of a listed class, the
// conversation folder of the target's chat id. A student target without a class lists the live
// homeroom and club classes that have the student. One read lock for the whole selection.
std::vector<storage::Material> target_materials(const storage::RecordStore& store,
                                                const storage::ChatTarget& target);

// The stored texts of the materials, in order (a missing text file gives the empty text). The
// first failure ends the call with UNKNOWN and its sentence: "자료를 찾을 수 없습니다. 이미 지웠을
// 수 있습니다." (deleted since the selection) or "자료 본문을 읽지 못했습니다: {os error}".
Result<std::vector<MaterialWithText>, ai::AiError> read_material_texts(
    const storage::RecordStore& store, std::vector<storage::Material> materials);

// target_materials, then read_material_texts.
Result<std::vector<MaterialWithText>, ai::AiError> target_materials_with_text(
    const storage::RecordStore& store, const storage::ChatTarget& target);

// The context of the student target {student_id, requested class, chat_id}. `requested_class` is a
// live subject class of the student that the caller has looked up, or null. Fails with UNKNOWN
// "학생을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다." (nothing else read) or with the
// material sentences above; no partial context is returned. A matcher that cannot be built is no
// failure: the mentions are then empty.
Result<StudentChatContext, ai::AiError> student_chat_context(
    const storage::RecordStore& store, std::string_view student_id,
    const storage::Class* requested_class, const std::optional<std::string>& chat_id,
    const MatcherBuilder& build_matcher);
// The same with deid::build_name_matcher.
Result<StudentChatContext, ai::AiError> student_chat_context(
    const storage::RecordStore& store, std::string_view student_id,
    const storage::Class* requested_class, const std::optional<std::string>& chat_id);

}  // namespace mireudam::chat::context
