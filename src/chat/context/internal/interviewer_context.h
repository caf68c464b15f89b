// The user text of an interviewer turn: ten labelled blocks about the student and the
// conversation so far (a homeroom and a subject form), each a heading in square brackets and its
// content, joined by an empty line; and the helpers the chat requests share: the teacher's message
// with the files attached to it, the excerpt of class materials that mention the student, the
// homeroom sections that already have a draft and the history lines of the conversation. The
// blocks may still name students: the send step masks the whole text. The student is "학생A".
// Thread rule: any thread; store reads take the store's read lock per lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/student_context.h"
#include "providers/ai_error.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::chat::context {

// One scene note of the context as block 4 shows it.
struct SceneLine {
  std::string section_key;  // the note's section among the four, else "subject_detail"
  std::string activity;     // trimmed
  std::string evidence;     // trimmed

  bool operator==(const SceneLine&) const = default;
};

struct HomeroomTurnInputs {
  std::string class_name;  // empty without a class
  std::uint32_t student_no = 0;
  std::string role;
  std::string club;
  std::string career;
  std::vector<std::string> event_hints;
  std::vector<std::string> memo_lines;
  std::vector<SceneLine> scene_lines;
  std::string material_excerpt;
  std::array<std::size_t, 4> scene_counts{};  // behavior, autonomy, career, club
  std::vector<std::string> written_sections;
  std::optional<std::string> latest_draft_section;  // of the last `draft` message only
  std::vector<std::string> history_lines;
  std::uint32_t idk = 0;
  std::string teacher_message;
};

struct SubjectTurnInputs {
  std::string subject_label;
  std::vector<std::string> memo_lines;
  std::vector<SceneLine> scene_lines;
  std::string material_excerpt;
  std::size_t scene_count = 0;
  bool has_draft = false;  // a subject_detail text that is not blank
  std::vector<std::string> history_lines;
  std::uint32_t idk = 0;
  std::string teacher_message;
};

// The characters of class material a prompt quotes at most.
inline constexpr std::size_t kMaterialExcerptBudget = 2500;

HomeroomTurnInputs homeroom_turn_context(const storage::RecordStore& store,
                                         const StudentChatContext& context,
                                         std::string teacher_message,
                                         const std::vector<std::string>& name_terms);
std::string homeroom_turn_block(const HomeroomTurnInputs& inputs);

SubjectTurnInputs subject_turn_context(const storage::RecordStore& store,
                                       const StudentChatContext& context, std::string subject_label,
                                       std::string teacher_message,
                                       const std::vector<std::string>& name_terms);
std::string subject_turn_block(const SubjectTurnInputs& inputs);

// The message trimmed, followed by "\n[이 메시지에 붙인 파일] 자료1 「…」, … — 먼저 이 파일을 읽어
// 보세요." when files are attached; an empty message with files reads "교사가 파일을 붙였다.".
// Fails with UNKNOWN "보낼 말이 없습니다. 보기를 고르거나 말을 적어 주세요." (not retryable, no
// detail, no action) for an empty message without a usable file.
Result<std::string, ai::AiError> teacher_message_text(
    const storage::RecordStore& store, std::string_view teacher_message,
    const std::optional<std::vector<std::string>>& attached_file_ids);

// "자료{n} 「{name}」" for each id naming a live material whose status is ok, numbered from 1
// among those; the others are passed over without a word.
std::vector<std::string> attached_file_labels(const storage::RecordStore& store,
                                              const std::vector<std::string>& ids);

// One "({name})\n- {line}…\n" block per material, each line shortened to 300 characters without
// cutting a name; the block that crosses `budget` characters is shortened to what is left and
// ends the excerpt.
std::string class_material_excerpt(const std::vector<MaterialLines>& mentions, std::size_t budget,
                                   const std::vector<std::string>& name_terms);

// "behavior", "autonomy", "career", "club", in that order, those whose latest draft text is not
// blank.
std::vector<std::string> written_homeroom_sections(const storage::Class* chat_class,
                                                   const storage::RecordStore& store,
                                                   std::string_view student_id);

// The memory block, when the conversation's memory gives one, then one line per turn not yet
// summarised (the last eight and their lead); nothing without a conversation.
std::vector<std::string> conversation_history_lines(const StudentChatContext& context);

}  // namespace mireudam::chat::context
