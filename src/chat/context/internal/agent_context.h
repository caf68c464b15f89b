// The context texts of a work-mode agent turn: what the app knows about one student (memos,
// recorded scenes, written texts, the class's files and how often the student occurs in each, the
// recent conversation) or about a class (a line per roster student with counts and the sections
// ready to be written, the files with how many students occur in each). Blocks are joined with a
// blank line, lines with a line feed.
//
// Students appear only by alias label: the student of a student chat is "학생A", roster students
// their label in the run's alias table (each listed label is reserved in it). Alias mentions
// that a text already holds ("학생 B") are rewritten so they read as no label, and the labels are
// added to the table's typed set. Nothing here masks, sends or stores: the agent turn masks the
// finished text. The builders never fail: missing data reads "- 없음", "(처음)", "없음" or an
// empty code.
//
// Thread rule: runs on the agent turn's task; each store read takes the store's read lock for
// itself and none is held while a text is built; the alias table belongs to the turn and is
// changed in place. The hint patterns are compiled once and shared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/context_builders.h"
#include "chat/context/internal/roster_names.h"
#include "chat/context/internal/student_context.h"
#include "deid/alias_table.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "storage/records/chat_record.h"

namespace mireudam::chat::context {

// A material of the class as the agent lists it: "자료" and its number in the list, the record
// and its text. Only materials with text are listed.
struct LabelledMaterial {
  std::string label;
  storage::Material material;
  std::string text;
};

// Seven blocks: the header, the semester memos, the recorded scenes, the written texts, the
// class's files with the student's mentions (counted with the student's name and its given name
// when unique among `roster`), the recent conversation and the teacher's message.
std::string agent_student_context(const storage::RecordStore& store,
                                  const StudentChatContext& context,
                                  const std::vector<storage::Student>& roster,
                                  const std::vector<LabelledMaterial>& materials,
                                  std::string_view teacher_message, deid::AliasTable& aliases);

// Five blocks: the class header, the roster lines, the class's files with how many students
// occur in each, the room conversation's recent turns and the teacher's message.
std::string agent_room_context(const storage::RecordStore& store, const storage::ChatTarget& room,
                               const storage::Class& the_class,
                               const std::vector<storage::Student>& roster,
                               deid::AliasTable& aliases,
                               const std::vector<LabelledMaterial>& materials,
                               std::string_view teacher_message);

// "[최근 대화]\n" and the history lines of the last turns not yet summarised (at most 18), or
// "(처음)"; preceded by the memory block when the memory has one.
std::string recent_conversation_block(const std::vector<storage::ChatMessage>& messages,
                                      const std::optional<storage::ChatMemory>& memory);

// "- 자료1 · {name} ({kind label}[, {pages}쪽], {characters, thousands separated}자)".
std::string material_context_line(const LabelledMaterial& material);

// How much a student has for one section: "club", "career", "autonomy" count the notes filed
// under the key, the memos whose display text matches the key's hint and the materials with a
// matching line; "subject_detail" the memos and notes; any other key all three.
std::size_t section_evidence_count(const ContextNotes& notes,
                                   const std::vector<MaterialLines>& lines, std::string_view key);

// "- {key} ({bytes}/{limit}B): {text}" for each key of the list whose latest text is not blank.
// The limit is the year's section limit, else the built-in one, else 1500.
std::vector<std::string> section_text_lines(const storage::Class* chat_class,
                                            const storage::RecordStore& store,
                                            std::string_view student_id,
                                            const std::vector<std::string>& section_keys);

// "subject_detail" for a subject class; "behavior", "autonomy", "career", "club" otherwise.
std::vector<std::string> chat_section_list(const storage::Class* chat_class);

}  // namespace mireudam::chat::context
