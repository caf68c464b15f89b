/*
 * Writes the user text of a drafting request and reads the JSON answer to it. draft_fact_lines
 * turns the notes, memos and materials of a chat context into bullet lines; these travel in
 * DraftFacts to draft_user_prompt, which adds the block of the chosen DraftTask. On the way back,
 * read_draft_reply takes the answer apart and puts names back field by field through one shared
 * restore context. The keys it looks up are the ones kDraftAnswerFormat spells out, so the two
 * have to change together.
 */
#include "chat/prompts/internal/draft_request_texts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "chat/prompts/internal/prompt_text.h"
#include "deid/clip_text.h"
#include "deid/restore.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxAsks = 2;
constexpr std::size_t kMaxOptions = 5;
constexpr std::string_view kNotSure = "잘 모르겠어요";

// Returns a copy rather than a view because callers pass temporaries, which are gone by the time
// the result is used.
std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

std::string note_line(std::string_view where, const storage::Note& note) {
  return fmt::format("- ({}) {}: {}", where, trimmed(note.activity), trimmed(note.evidence));
}

// The material lines, in order, as long as their characters together stay within the budget.
void add_material_lines(std::vector<std::string>& out, const context::StudentChatContext& context,
                        const std::vector<std::string>& mask_terms) {
  std::size_t used = 0;
  for (const context::MaterialLines& material : context.mentions) {
    for (const std::string& line : material.lines) {
      // The mask terms are passed along so that clipping does not split a name, which the send
      // step could then no longer recognise as a whole.
      const std::string clipped =
          trimmed(deid::clip_text_safely(line, kMaterialLineChars, mask_terms));
      // Lines that are blank after clipping are skipped before counting and take nothing from the
      // budget.
      if (clipped.empty()) continue;
      std::string fact = fmt::format("- (자료: {}) {}", material.name, clipped);
      // The whole bullet is counted, with its prefix and the material's name. With 4,400
      // characters used, a bullet of 100 still fits, while one of 150 makes 4,550 and ends the
      // group. The return leaves both loops, so shorter lines and later materials are not tried
      // either.
      used += text::count_chars(fact);
      if (used > kMaterialLineBudget) return;
      out.push_back(std::move(fact));
    }
  }
}

const json& member(const json& object, const char* key) {
  // A shared null value stands for a missing key, so callers get a valid reference and need no
  // check of their own. The const operator[] of nlohmann::json must not be used with a key that is
  // absent.
  static const json kAbsent;
  const auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

std::vector<storage::DraftAsk> read_asks(const json& value, deid::RestoreContext& restore) {
  std::vector<storage::DraftAsk> asks;
  if (!value.is_array()) return asks;
  // The limit counts positions in the array, not accepted questions: if the first of three entries
  // is unusable, the third is still not read.
  for (std::size_t at = 0; at < value.size() && at < kMaxAsks; ++at) {
    const json& item = value[at];
    if (!item.is_object()) continue;
    storage::DraftAsk ask;
    ask.text = trimmed(deid::unmask_single_student_reply(member(item, "text"), restore));
    const json& options = member(item, "options");
    if (options.is_array()) {
      for (const json& option : options) {
        // Here the limit counts the options kept, so blank and "잘 모르겠어요" entries do not use up a
        // place. Seven options with one of each still give five.
        if (ask.options.size() == kMaxOptions) break;
        std::string text = trimmed(deid::unmask_single_student_reply(option, restore));
        if (text.empty() || text == kNotSure) continue;
        ask.options.push_back(std::move(text));
      }
    }
    // A question without options, or options without a question, is dropped as a whole.
    if (!ask.text.empty() && !ask.options.empty()) asks.push_back(std::move(ask));
  }
  return asks;
}

std::string task_block(const DraftTask& task) {
  // There is no default case, so a compiler with switch warnings on can point to a Kind added
  // without a block. The texts go in as format arguments, which keeps braces typed by a teacher
  // literal.
  switch (task.kind) {
    case DraftTask::Kind::kNone:
      return {};
    case DraftTask::Kind::kAgain:
      return fmt::format("[지금 글]\n{}\n\n[할 일] 지금 글과 구성도 첫 문장도 다르게 새로 쓴다.",
                         task.text);
    case DraftTask::Kind::kEdit:
      // The system prompt allows confirmed facts only, so this block has to state that facts given
      // in the request may be used as well.
      return fmt::format(
          "[지금 글]\n{}\n\n[할 일] 교사의 요청대로 지금 글을 고친다: {}\n요청과 관계없는 부분은 "
          "되도록 그대로 둔다. 요청이 사실을 새로 알려 주면 그 사실을 써도 된다.",
          task.text, task.instruction);
    case DraftTask::Kind::kShorter:
      return fmt::format(
          "[지금 글]\n{}\n\n[할 일] 지금 글을 공백 포함 {}자 안팎으로 줄인다. 덜 중요한 사실을 덜어 "
          "내고, 새로 만들지 않는다.",
          task.text, task.characters);
    case DraftTask::Kind::kRephrase:
      return fmt::format(
          "[지금 글]\n{}\n\n[할 일] 다음 문장만 같은 뜻의 다른 표현으로 바꾸고 나머지는 그대로 "
          "둔다: {}",
          task.text, fmt::join(task.sentences, " / "));
    case DraftTask::Kind::kBasis:
      // The text is declared a confirmed fact here because the system prompt would otherwise
      // forbid whatever [확인된 사실] does not contain.
      return fmt::format(
          "[대화 속 글] (교사가 이 글로 쓰라고 가리킨 것. 확인된 사실로 본다)\n{}\n\n[할 일] 교사의 "
          "요청: {}\n[대화 속 글]을 이 칸의 새 글로 옮긴다. 내용과 문장은 되도록 그대로 두고, 칸의 "
          "규칙(한 문단, 문체, 길이, 기재 금지 표현)에만 맞춘다. 글 앞뒤의 인사·설명 문장은 뺀다. "
          "예전 글이나 [확인된 사실]의 다른 내용으로 바꾸지 않고, 없는 사실을 보태지 않는다.",
          task.text, task.instruction);
  }
  return {};
}

}  // namespace

// Like the other factories, sets just the fields that its block in task_block reads; the rest keep
// their defaults.
DraftTask DraftTask::again(std::string current) {
  DraftTask task;
  task.kind = Kind::kAgain;
  task.text = std::move(current);
  return task;
}

DraftTask DraftTask::edit(std::string current, std::string instruction) {
  DraftTask task;
  task.kind = Kind::kEdit;
  task.text = std::move(current);
  task.instruction = std::move(instruction);
  return task;
}

DraftTask DraftTask::shorter(std::string current, std::uint32_t characters) {
  DraftTask task;
  task.kind = Kind::kShorter;
  task.text = std::move(current);
  task.characters = characters;
  return task;
}

DraftTask DraftTask::rephrase(std::string current, std::vector<std::string> sentences) {
  DraftTask task;
  task.kind = Kind::kRephrase;
  task.text = std::move(current);
  task.sentences = std::move(sentences);
  return task;
}

DraftTask DraftTask::basis(std::string basis, std::string instruction) {
  DraftTask task;
  task.kind = Kind::kBasis;
  task.text = std::move(basis);
  task.instruction = std::move(instruction);
  return task;
}

std::vector<std::string> draft_fact_lines(const context::StudentChatContext& context,
                                          std::string_view section_key, bool subject_chat,
                                          const std::vector<std::string>& mask_terms) {
  std::vector<std::string> out;
  if (subject_chat) {
    // In a subject chat any other section key yields no notes, and only the memos remain.
    if (section_key == "subject_detail") {
      for (const storage::Note& note : context.notes) out.push_back(note_line("이 과목 수업", note));
    }
  } else {
    for (const storage::Note& note : context.notes) {
      // This loop takes the notes whose primary section is the requested one and the last loop
      // takes the rest, so in a homeroom chat each note appears exactly once.
      if (storage::primary_section_key(note) == section_key) {
        out.push_back(note_line("이 영역", note));
      }
    }
  }
  for (const storage::Note& memo : context.memo_notes) {
    // A memo whose date cannot be read is kept; its label then simply has no month and day.
    out.push_back(fmt::format("- (학기 중 메모 {}) {}", parse_date_prefix(memo.date),
                              context::note_display_text(memo)));
  }
  if (subject_chat) return out;
  // Running out of budget ends only the material lines; the notes of the other sections still
  // follow.
  add_material_lines(out, context, mask_terms);
  for (const storage::Note& note : context.notes) {
    const std::string_view primary = storage::primary_section_key(note);
    if (primary == section_key) continue;
    const auto known = storage::section_spec(primary);
    // A section key without a spec is shown as the raw key, so the note is not lost.
    const std::string label = known ? std::string(known->full_label) : std::string(primary);
    out.push_back(note_line(label + "에 더 맞는 장면, 꼭 필요할 때만", note));
  }
  return out;
}

std::string draft_user_prompt(const DraftFacts& facts, const DraftTask& task) {
  std::string out = fmt::format("[학생] 학생A · {}{}\n\n[확인된 사실]\n", facts.class_line,
                                profile_suffix(facts.role, facts.club, facts.career));
  if (facts.lines.empty()) {
    out += "- 없음";
  } else {
    out += fmt::format("{}", fmt::join(facts.lines, "\n"));
  }
  const std::string block = task_block(task);
  // The blank line is added only together with a block, so a request without a task ends right
  // after the facts.
  if (!block.empty()) out += "\n\n" + block;
  return out;
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file. The text asks for 3 or 4 options while
// read_asks keeps up to 5, so a slightly longer list is not cut.
const std::string_view kDraftAnswerFormat =
    "\n\nJSON 하나만 출력한다: {\"text\":\"최종 글\",\"thread\":\"이 글의 줄기 한 줄(예: 절차와 "
    "설명으로 합의를 이끄는 학생)\",\"short\":\"사실이 부족해 짧게 썼다면 그 이유 한 줄, 아니면 빈 "
    "문자열\",\"ask\":[{\"text\":\"글을 더 구체적으로 만들 교사 질문 한 줄(35자 "
    "이내)\",\"options\":[\"2~8글자 보기\",\"…\"]}]}\ntext는 비우지 않는다. ask는 글에 쓴 장면 "
    "가운데 이유·방법·결과·변화가 비어 있는 곳을 채울 질문 0~2개다. 사실이 모자라 짧게 썼으면 빠진 "
    "사실(다른 장면, 방법, 결과)을 묻는 질문을 1~2개 꼭 넣는다. 보기는 3~4개. 이미 충분하면 빈 "
    "배열로 둔다.";

DraftReply read_draft_reply(ChatRequestAnswer& answer) {
  DraftReply reply;
  const json& value = answer.value;
  if (!value.is_object() || value.empty()) return reply;
  deid::RestoreContext restore{answer.replacements, answer.warnings};
  // Names go back in before the tidying, so the trimming and the final period apply to the text as
  // it will be shown. The reason and the thread are only trimmed and get no period.
  reply.text = tidy_draft_text(deid::unmask_single_student_reply(member(value, "text"), restore));
  reply.short_reason = trimmed(deid::unmask_single_student_reply(member(value, "short"), restore));
  reply.thread = trimmed(deid::unmask_single_student_reply(member(value, "thread"), restore));
  reply.ask = read_asks(member(value, "ask"), restore);
  // Comes after the last field because the one restore context passes through all of them first.
  deid::add_other_students_warning(restore);
  return reply;
}

}  // namespace mireudam::chat
