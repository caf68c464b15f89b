/*
 * Turns a student's gathered chat context into the text blocks of one interview turn, for a
 * homeroom chat or a subject chat. Each kind works in two steps: a context function reads the
 * store and fills a plain inputs struct, then a block function formats that struct without
 * touching the store. The teacher's words are prepared separately by teacher_message_text, which
 * can fail, and are then passed in as a finished string. Nothing here masks names: the student is
 * headed 학생A, but notes, material lines and messages go in as they were given.
 */
#include "chat/context/internal/interviewer_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/peer_drafts.h"
#include "chat/memory/internal/memory_texts.h"
#include "chat/prompts/internal/prompt_text.h"
#include "deid/clip_text.h"
#include "storage/material_store.h"
#include "storage/records/material_record.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

// The order matters in three places: it decides which section wins for a note with several keys,
// it is the index order of scene_counts, and it is the order in which counts and written sections
// are shown.
constexpr std::array<std::string_view, 4> kHomeroomSections{"behavior", "autonomy", "career",
                                                            "club"};
// Limit for one material line, applied before the budget for the whole excerpt, so that a single
// long line cannot use up the excerpt alone.
constexpr std::size_t kMaterialLineLimit = 300;
constexpr std::size_t kHistoryTurns = 8;
constexpr std::string_view kNone = "- 없음";

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// The separator goes in front of each item but the first, so an empty list gives an empty text and
// one item comes back unchanged.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The lines joined by line feeds, or "- 없음" for none.
std::string lines_or_none(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string(kNone) : joined(lines, "\n");
}

// The first of the four homeroom sections among the note's keys; a note filed under none of them
// (a subject note) is shown as "subject_detail" and counts for none of the four.
std::string scene_section(const storage::Note& note) {
  const std::vector<std::string> keys = storage::note_section_keys(note);
  // The outer loop runs over the fixed section order, not over the note's own keys: a note with
  // the keys club and career gives "career", because career stands earlier in kHomeroomSections.
  for (std::string_view key : kHomeroomSections) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::string(key);
  }
  return "subject_detail";
}

std::vector<std::string> memo_lines(const std::vector<storage::Note>& memos) {
  std::vector<std::string> out;
  out.reserve(memos.size());
  for (const storage::Note& note : memos) {
    out.push_back(fmt::format("- {} {}", parse_date_prefix(note.date), note_display_text(note)));
  }
  return out;
}

std::vector<SceneLine> scene_lines(const std::vector<storage::Note>& notes) {
  std::vector<SceneLine> out;
  out.reserve(notes.size());
  for (const storage::Note& note : notes) {
    // Activity and evidence are trimmed here, so the block functions can put them on one line as
    // they are; a note with blank evidence still gives a scene and still counts.
    out.push_back({scene_section(note), trimmed(note.activity), trimmed(note.evidence)});
  }
  return out;
}

std::string history_block(const std::vector<std::string>& lines) {
  return "[최근 대화]\n" + (lines.empty() ? std::string("(처음)") : joined(lines, "\n"));
}

std::string material_block(std::string_view heading, const std::string& excerpt) {
  return std::string(heading) + "\n" + (excerpt.empty() ? std::string(kNone) : excerpt);
}

std::string idk_block(std::uint32_t idk) { return fmt::format("[연속 '잘 모르겠어요'] {}번", idk); }

std::string blocks_joined(const std::vector<std::string>& blocks) { return joined(blocks, "\n\n"); }

// A chat without a stored conversation counts as zero, the same as one whose streak was never
// started.
std::uint32_t idk_of(const StudentChatContext& context) {
  return context.conversation ? context.conversation->idk : 0;
}

// The section key of the conversation's last `draft` message, when it has one.
std::optional<std::string> latest_draft_section(const StudentChatContext& context) {
  if (!context.conversation) return std::nullopt;
  const auto& messages = context.conversation->messages;
  // Searching from the back finds the newest draft message by its role alone. Its key is then
  // returned as it stands; an older draft message is not consulted when the newest one carries no
  // key.
  const auto last = std::find_if(messages.rbegin(), messages.rend(), [](const auto& message) {
    return message.role == storage::ChatRole::kDraft;
  });
  if (last == messages.rend()) return std::nullopt;
  return last->section_key;
}

}  // namespace

// Gathers the homeroom inputs in one pass over the context, with store reads for the written
// sections. Scenes must be filled before the counts, which are taken from the finished scene
// lines. The stored drafts are read at this moment, so they may be newer than the context.
HomeroomTurnInputs homeroom_turn_context(const storage::RecordStore& store,
                                         const StudentChatContext& context,
                                         std::string teacher_message,
                                         const std::vector<std::string>& name_terms) {
  // Two classes play different parts: the requested class, null when the chat names none, decides
  // under which key drafts are looked up, while the context class supplies the class name and the
  // event hints. Without a context class the name keeps its default.
  const storage::Class* chat_class = context.requested_class.get();
  const storage::Class* own_class = context.context_class ? &*context.context_class : nullptr;
  HomeroomTurnInputs inputs;
  if (own_class != nullptr) inputs.class_name = own_class->name;
  inputs.student_no = context.student.no;
  inputs.role = context.profile.role.value_or("");
  inputs.club = context.profile.club.value_or("");
  inputs.career = context.profile.career.value_or("");
  inputs.event_hints = class_event_hints(own_class);
  inputs.memo_lines = memo_lines(context.memo_notes);
  inputs.scene_lines = scene_lines(context.notes);
  inputs.material_excerpt =
      class_material_excerpt(context.mentions, kMaterialExcerptBudget, name_terms);
  for (const SceneLine& line : inputs.scene_lines) {
    const auto at = std::find(kHomeroomSections.begin(), kHomeroomSections.end(), line.section_key);
    // The position in kHomeroomSections is the index of the counter. Scenes filed as
    // "subject_detail" are not found and add nothing, so two career scenes and one subject scene
    // give 0, 0, 2, 0 although three scene lines are shown.
    if (at != kHomeroomSections.end()) ++inputs.scene_counts[at - kHomeroomSections.begin()];
  }
  inputs.written_sections = written_homeroom_sections(chat_class, store, context.student.meta.id);
  inputs.latest_draft_section = latest_draft_section(context);
  inputs.history_lines = conversation_history_lines(context);
  inputs.idk = idk_of(context);
  inputs.teacher_message = std::move(teacher_message);
  return inputs;
}

// Pure formatting of the inputs. Empty parts get a visible filler such as "- 없음" or "(처음)" instead
// of being dropped, which keeps the headings and their order the same from turn to turn; the event
// hints are the exception and may leave their heading bare.
std::string homeroom_turn_block(const HomeroomTurnInputs& inputs) {
  std::vector<std::string> scenes;
  for (const SceneLine& line : inputs.scene_lines) {
    scenes.push_back(fmt::format("- ({}) {}: {}", line.section_key, line.activity, line.evidence));
  }
  std::vector<std::string> counts;
  for (std::size_t i = 0; i < kHomeroomSections.size(); ++i) {
    counts.push_back(fmt::format("{} {}", kHomeroomSections[i], inputs.scene_counts[i]));
  }
  std::string drafts =
      inputs.written_sections.empty() ? std::string("없음") : joined(inputs.written_sections, ", ");
  // The newest draft comes from the conversation and the list before it from the store, so the two
  // can differ: "behavior, club / [가장 최근 초안] club" is usual, while "없음 / [가장 최근 초안] club" appears
  // when the stored draft is blank or gone.
  if (inputs.latest_draft_section) drafts += " / [가장 최근 초안] " + *inputs.latest_draft_section;
  return blocks_joined({
      fmt::format("[학생] 학생A · {} {}번{}", inputs.class_name, inputs.student_no,
                  profile_suffix(inputs.role, inputs.club, inputs.career)),
      "[반 행사·활동] " + joined(inputs.event_hints, ", "),
      "[학기 중 메모]\n" + lines_or_none(inputs.memo_lines),
      "[지금까지 끌어낸 장면]\n" + lines_or_none(scenes),
      material_block(
          "[반 자료에서 학생A가 나오는 줄] (교사가 넣은 자료. 여기 있는 사실은 다시 묻지 "
          "말고, 이를 실마리로 장면을 넓힌다)",
          inputs.material_excerpt),
      "[영역별 장면 수] " + joined(counts, ", "),
      "[이미 있는 초안] " + drafts,
      history_block(inputs.history_lines),
      idk_block(inputs.idk),
      "[교사의 이번 말]\n" + inputs.teacher_message,
  });
}

SubjectTurnInputs subject_turn_context(const storage::RecordStore& store,
                                       const StudentChatContext& context, std::string subject_label,
                                       std::string teacher_message,
                                       const std::vector<std::string>& name_terms) {
  SubjectTurnInputs inputs;
  inputs.subject_label = std::move(subject_label);
  inputs.memo_lines = memo_lines(context.memo_notes);
  inputs.scene_lines = scene_lines(context.notes);
  inputs.material_excerpt =
      class_material_excerpt(context.mentions, kMaterialExcerptBudget, name_terms);
  // Counts the notes directly, since a subject chat has a single section and every scene line
  // belongs to it.
  inputs.scene_count = context.notes.size();
  // A draft whose text is blank counts as no draft, the same rule as in written_homeroom_sections.
  inputs.has_draft =
      !text::trim_white_space(latest_draft_text(context.requested_class.get(), store,
                                                context.student.meta.id, "subject_detail"))
           .empty();
  inputs.history_lines = conversation_history_lines(context);
  inputs.idk = idk_of(context);
  inputs.teacher_message = std::move(teacher_message);
  return inputs;
}

std::string subject_turn_block(const SubjectTurnInputs& inputs) {
  std::vector<std::string> scenes;
  for (const SceneLine& line : inputs.scene_lines) {
    // No section key is shown here, unlike in the homeroom block, because it would be the same on
    // each line.
    scenes.push_back(fmt::format("- {}: {}", line.activity, line.evidence));
  }
  return blocks_joined({
      "[과목] " + inputs.subject_label,
      fmt::format("[학생] 학생A · {} 수업", inputs.subject_label),
      "[학기 중 메모]\n" + lines_or_none(inputs.memo_lines),
      "[지금까지 끌어낸 장면]\n" + lines_or_none(scenes),
      material_block(
          "[반 자료에서 학생A가 나오는 줄] (교사가 넣은 자료. 여기 있는 사실은 다시 묻지 "
          "말고, 이를 실마리로 장면을 넓힌다. 다른 과목의 기록은 실마리로 쓰지 않는다)",
          inputs.material_excerpt),
      fmt::format("[장면 수] subject_detail {}", inputs.scene_count),
      std::string("[이미 있는 초안] ") + (inputs.has_draft ? "subject_detail" : "없음"),
      history_block(inputs.history_lines),
      idk_block(inputs.idk),
      "[교사의 이번 말]\n" + inputs.teacher_message,
  });
}

Result<std::string, ai::AiError> teacher_message_text(
    const storage::RecordStore& store, std::string_view teacher_message,
    const std::optional<std::vector<std::string>>& attached_file_ids) {
  // Labels are worked out before the message is checked, because attachments alone are enough to
  // send. Ids that resolve to no usable material give no label, so a blank message with just such
  // ids fails like one without attachments.
  const std::vector<std::string> labels = attached_file_ids
                                              ? attached_file_labels(store, *attached_file_ids)
                                              : std::vector<std::string>{};
  std::string message = trimmed(teacher_message);
  if (message.empty()) {
    if (labels.empty()) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                     "보낼 말이 없습니다. 보기를 고르거나 말을 적어 주세요."));
    }
    // Stands in for the missing words, so the turn has a sentence of its own before the attachment
    // line is added.
    message = "교사가 파일을 붙였다.";
  }
  if (!labels.empty()) {
    message +=
        "\n[이 메시지에 붙인 파일] " + joined(labels, ", ") + " — 먼저 이 파일을 읽어 보세요.";
  }
  return message;
}

std::vector<std::string> attached_file_labels(const storage::RecordStore& store,
                                              const std::vector<std::string>& ids) {
  std::vector<std::string> labels;
  for (const std::string& id : ids) {
    auto material = storage::get_material(store, id);
    if (!material) continue;
    const storage::Material& body = *material;
    // Materials in another state than kOk are passed over silently, like ids the store does not
    // find.
    if (body.status != storage::MaterialStatus::kOk) continue;
    // Numbered by the labels already made, not by the position in ids, so skipped ones leave no
    // gap: with the second of three ids missing, the others become 자료1 and 자료2.
    labels.push_back(fmt::format("자료{} 「{}」", labels.size() + 1, body.name));
  }
  return labels;
}

// Builds one block per material, a "(name)" heading followed by its lines, and adds blocks in
// order while they fit the budget. Lengths are counted in characters, not bytes, which matters for
// Hangul, where one syllable takes three bytes in UTF-8.
std::string class_material_excerpt(const std::vector<MaterialLines>& mentions, std::size_t budget,
                                   const std::vector<std::string>& name_terms) {
  std::string out;
  std::size_t used = 0;
  for (const MaterialLines& mention : mentions) {
    std::vector<std::string> lines;
    for (const std::string& line : mention.lines) {
      std::string shortened = deid::clip_text_safely(line, kMaterialLineLimit, name_terms);
      // The dash is added after the clipping, so it is outside the line limit but inside the
      // budget.
      if (!shortened.empty()) lines.push_back("- " + shortened);
    }
    // Without this a material whose lines all clip to nothing would leave a bare heading.
    if (lines.empty()) continue;
    const std::string block = fmt::format("({})\n{}\n", mention.name, joined(lines, "\n"));
    const std::size_t length = text::count_chars(block);
    if (used + length > budget) {
      // The first block that does not fit is cut to what remains, and the loop ends, even if a
      // later, shorter block would have fitted. With a budget of 100, 70 used and a block of 50,
      // the block is clipped to 30.
      out += deid::clip_text_safely(block, used >= budget ? 0 : budget - used, name_terms);
      break;
    }
    out += block;
    used += length;
  }
  return out;
}

std::vector<std::string> written_homeroom_sections(const storage::Class* chat_class,
                                                   const storage::RecordStore& store,
                                                   std::string_view student_id) {
  std::vector<std::string> out;
  for (std::string_view key : kHomeroomSections) {
    // Each section is a lookup of its own, so a draft saved meanwhile may show up for one section
    // and not for another.
    if (!text::trim_white_space(latest_draft_text(chat_class, store, student_id, key)).empty()) {
      out.emplace_back(key);
    }
  }
  return out;
}

std::vector<std::string> conversation_history_lines(const StudentChatContext& context) {
  std::vector<std::string> lines;
  if (!context.conversation) return lines;
  const storage::Conversation& conversation = *context.conversation;
  // The rules taken from the memory go first, ahead of the turns, and are present even when no
  // turn is left to show; they do not count towards kHistoryTurns.
  if (auto block = writing_rules_block(conversation.memory)) lines.push_back(std::move(*block));
  for (const storage::ChatMessage* turn :
       unsummarised_turns(conversation.messages, conversation.memory, kHistoryTurns)) {
    lines.push_back(history_line(*turn));
  }
  return lines;
}

}  // namespace mireudam::chat::context
