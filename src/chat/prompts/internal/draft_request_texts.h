// The user text of every drafting request (drafting the section, shortening it, rewording shared
// sentences) and the reading of their answers. The text is one line about the student ("학생A"),
// the confirmed facts, a task block and the fixed answer-format tail; the facts still hold the
// records' names, which the send step masks with the rest of the request. An answer is read field
// by field with the names put back from the answer's replacement rows. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/context/internal/student_context.h"
#include "chat/send/internal/chat_send.h"
#include "storage/records/draft_record.h"

namespace mireudam::chat {

// What a request asks besides writing from the facts; it picks the task block.
struct DraftTask {
  enum class Kind { kNone, kAgain, kEdit, kShorter, kRephrase, kBasis };

  Kind kind = Kind::kNone;
  std::string text;                    // the current text, or the basis
  std::string instruction;             // edit and basis
  std::uint32_t characters = 0;        // shorter: the characters aimed at
  std::vector<std::string> sentences;  // rephrase: the sentences to reword

  static DraftTask none() { return {}; }
  static DraftTask again(std::string current);
  static DraftTask edit(std::string current, std::string instruction);
  static DraftTask shorter(std::string current, std::uint32_t characters);
  static DraftTask rephrase(std::string current, std::vector<std::string> sentences);
  static DraftTask basis(std::string basis, std::string instruction);
};

// The student part of the user text.
struct DraftFacts {
  std::string class_line;  // "{subject} 수업", the class's name, or empty
  std::string role;
  std::string club;
  std::string career;
  std::vector<std::string> lines;  // draft_fact_lines
};

// What one answer gives.
struct DraftReply {
  std::string text;
  std::string short_reason;  // member `short`
  std::string thread;
  std::vector<storage::DraftAsk> ask;  // at most 2, each with 1 to 5 options
};

// The characters all material lines of one request may take together.
inline constexpr std::size_t kMaterialLineBudget = 4500;
// The characters one material line is clipped to.
inline constexpr std::size_t kMaterialLineChars = 300;

// In order: the section's notes ("- (이 영역) …" in a homeroom chat, every note as "- (이 과목
// 수업) …" in a subject chat), every memo, then in a homeroom chat only the material lines
// ("- (자료: {name}) {line}", each clipped to 300 characters without cutting a mask term, all
// of them within 4,500 characters: the first line that does not fit ends the group) and the
// notes of the other sections, labelled with that section's full label.
std::vector<std::string> draft_fact_lines(const context::StudentChatContext& context,
                                          std::string_view section_key, bool subject_chat,
                                          const std::vector<std::string>& mask_terms);

// "[학생] 학생A · …", the "[확인된 사실]" block ("- 없음" without lines) and the task's block.
std::string draft_user_prompt(const DraftFacts& facts, const DraftTask& task);

// The answer-format tail every drafting request ends with: it begins with two line feeds and
// does not end with one.
extern const std::string_view kDraftAnswerFormat;

// The reply of an answer whose JSON value is an object with at least one key; anything else,
// and each part missing or of another kind, reads as empty. Texts have the student's names put
// back; the text is tidied to one line, `short` and `thread` trimmed. The warnings of putting
// names back join the answer's, each once.
DraftReply read_draft_reply(ChatRequestAnswer& answer);

}  // namespace mireudam::chat
