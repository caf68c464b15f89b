/*
 * Carries out the agent's changes to records: facts become notes, a text becomes a new draft
 * version, and a batch request is left in the context for others to run. Each tool first settles
 * the student and the section and turns bad arguments into an error sentence before it saves
 * anything. Arguments that end up in records go through tool_arg_text, while what goes back to the
 * AI is masked or named by alias. The two drafting tools share the same tests for permission,
 * records and an existing draft, so a change to those helpers affects both.
 */
#include "chat/tools/record_tools.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_jobs.h"
#include "chat/context/internal/peer_drafts.h"
#include "chat/prompts/internal/prompt_text.h"
#include "chat/text/internal/shared_sentences.h"
#include "chat/tools/fact_notes.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "domain/draft_workers.h"
#include "domain/finalize_gate.h"
#include "lint/lint_engine.h"
#include "lint/neis_length.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kDraftShown =
    "쓴 글은 화면에 카드로 보인다. 답에 글을 다시 옮기지 말고 어느 칸에 썼는지 한 줄로만 알린다.";

namespace {

using nlohmann::json;

// Of 100 facts in one call, the first 80 are handled.
constexpr std::size_t kMaxFacts = 80;
// Limits the list in the answer, not the count of skipped facts.
constexpr std::size_t kMaxSkippedListed = 20;
// Applies when a batch starts; when nobody can be started, the answer lists every student in need.
constexpr std::size_t kMaxNeedListed = 40;
constexpr std::size_t kStepDetailChars = 50;
constexpr std::string_view kFallbackLabel = "행동특성 및 종합의견";
constexpr std::string_view kNoSuchStudent =
    "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.";
constexpr std::string_view kDraftNotAllowed =
    "초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 있습니다. 교사에게 알려 "
    "주세요.";
constexpr std::string_view kStudentBusy =
    "그 학생은 지금 다른 작업 중입니다. 잠시 뒤에 다시 부르세요.";
constexpr std::string_view kNoRecordsSubject =
    "이 학생은 이 교과 반에 저장된 기록이 없습니다. 세특은 저장된 이 과목 기록으로만 씁니다. "
    "자료나 "
    "교사의 말에서 이 과목 수업의 사실을 찾았으면 먼저 기록(save_fact / save_facts)한 뒤 쓰고, "
    "없으면 ask_teacher로 수업 장면을 물으세요.";
constexpr std::string_view kNoRecordsHomeroom =
    "이 학생은 기록(메모·장면·자료 줄)이 하나도 없습니다. 사실 없이 글을 지어 쓰지 않습니다. "
    "자료(read_file)나 교사의 말에서 사실을 찾았으면 먼저 기록(save_fact / save_facts)한 뒤 쓰고, "
    "없으면 ask_teacher로 기억나는 장면 하나를 물으세요.";
constexpr std::string_view kBatchRunning =
    "이미 돌고 있는 초안 쓰기가 있습니다. 끝난 뒤에 다시 부르세요.";

// Points into the context's own optional, so it is valid only while that stays unchanged; null
// means there is no subject class.
const storage::Class* subject_of(const ToolContext& context) {
  return context.subject_class ? &*context.subject_class : nullptr;
}

std::string section_label(std::string_view key) {
  const auto section_entry = storage::section_spec(key);
  return std::string(section_entry ? section_entry->label : kFallbackLabel);
}

// Lists the keys this conversation accepts, so the AI can correct its next call.
std::string section_choice_error(const ToolContext& context) {
  std::string joined;
  for (const std::string& key : tool_section_keys(context)) {
    if (!joined.empty()) joined += "·";
    joined += key;
  }
  return "section은 " + joined + " 중 하나입니다.";
}

// The section the argument names, else the conversation's first key.
std::string section_or_first(const ToolContext& context, const json* value) {
  // A missing or unknown section falls back here, unlike in write_draft and start_batch_drafts,
  // which refuse it. front() needs tool_section_keys to return at least one key.
  if (auto key = section_arg(context, value)) return std::move(*key);
  return tool_section_keys(context).front();
}

std::string alias_of(const ToolContext& context, std::string_view student_id) {
  // Without an alias table, or for a student who is not in it, the answer carries "" and not the
  // real name.
  if (context.aliases == nullptr) return "";
  return context.aliases->alias_of_student(student_id).value_or("");
}

std::string trimmed_arg(ToolContext& context, const json* value, std::string_view name,
                        std::string_view field) {
  return std::string(text::trim_white_space(tool_arg_text(context, value, name, field)));
}

struct FactFields {
  std::string section;
  // Index into context.materials; empty when the "file" argument matches no label, and the fact is
  // then saved without a source.
  std::optional<std::size_t> source;
  std::string scene;
};

// Reads the optional parts of a fact. None of them can make it fail; the callers test the one
// required part, the detail, themselves.
FactFields fact_fields(ToolContext& context, const json& fact, std::string_view name) {
  FactFields out;
  out.section = section_or_first(context, tool_arg_value(fact, "section"));
  out.source = find_material_by_label(context.materials, tool_arg_value(fact, "file"));
  out.scene = trimmed_arg(context, tool_arg_value(fact, "scene"), name, "기록");
  return out;
}

// Blank covers both no draft at all and one of white space alone, so either may be filled without
// "overwrite".
bool draft_blank(const ToolContext& context, std::string_view student_id,
                 std::string_view section) {
  return text::is_blank(
      context::latest_draft_text(subject_of(context), *context.store, student_id, section));
}

// A definition in the store wins over the built-in one, so a limit set there is the one reported;
// 0 when neither knows the key.
std::uint32_t section_limit(const ToolContext& context, std::string_view section) {
  if (const auto def = context.store->section_def_by_key(section)) return def->limit.bytes;
  const auto section_entry = storage::section_spec(section);
  return section_entry ? section_entry->byte_limit : 0;
}

// The student `write_draft` writes for: the room's student named, or the conversation's own.
std::optional<storage::Student> draft_student(const ToolContext& context, const json& arguments) {
  // In a student conversation the "student" argument is ignored, so the agent cannot write for
  // somebody else from there.
  if (const auto* student = std::get_if<StudentToolTarget>(&context.target)) {
    return student->student;
  }
  return find_room_student(context, tool_arg_value(arguments, "student"));
}

// Asks whether the student's own conversation is running while a room wants to write for them. In
// a student conversation the answer is false, as the chat in question would be the one making the
// call. The class id goes into the key only with a subject class, so the key fits the chat of that
// same class.
bool student_busy(const ToolContext& context, const storage::Student& student) {
  const auto* room = std::get_if<RoomToolTarget>(&context.target);
  if (room == nullptr || context.jobs == nullptr) return false;
  std::optional<std::string> class_id;
  if (context.subject_class) class_id = room->the_class.meta.id;
  return context.jobs->scope_running(
      chat_scope_key(storage::ChatTarget::student(student.meta.id, class_id)));
}

// The masked items of a list, or the fixed masking sentence at the first failure.
Result<json, std::string> masked_list(ToolContext& context, const std::vector<std::string>& items,
                                      std::string_view label) {
  json out = json::array();
  for (const std::string& item : items) {
    auto masked = mask_tool_result_for_ai(context, item, label);
    if (!masked) return fail(std::move(masked).error());
    out.push_back(std::move(masked->text));
  }
  return out;
}

// Keeps error findings only; milder ones are not reported to the AI. The matches come from the
// real text, so the caller must mask them before answering.
std::vector<std::string> forbidden_matches(const ToolContext& context, const std::string& text,
                                           std::string_view section) {
  std::vector<std::string> out;
  const auto rules = context.store->lint_rules_for_year();
  for (const lint::LintIssue& issue :
       lint::lint_text(text, section, *rules, context.lint_context)) {
    if (issue.severity != lint::LintSeverity::kError) continue;
    out.emplace_back(text::trim_white_space(issue.matched));
  }
  return out;
}

}  // namespace

ToolAnswer save_fact(ToolContext& context, const json& arguments) {
  const auto* target = std::get_if<StudentToolTarget>(&context.target);
  if (target == nullptr) return ToolAnswer::error("없는 도구입니다.");
  const storage::Student& student = target->student;
  const std::string detail =
      trimmed_arg(context, tool_arg_value(arguments, "detail"), student.name, "기록");
  // Tested before the other fields are read, so an empty detail leaves no note behind.
  if (detail.empty()) return ToolAnswer::error("detail이 비었습니다.");
  const FactFields fields = fact_fields(context, arguments, student.name);
  auto saved =
      save_fact_note(context, student.meta.id, fields.section, fields.scene, detail, fields.source);
  if (!saved) return ToolAnswer::error(std::move(saved).error());
  context.steps.push_back("기록 저장(" + section_label(fields.section) +
                          "): " + std::string(text::truncate_chars(detail, kStepDetailChars)));
  return ToolAnswer::plain("저장했습니다.");
}

ToolAnswer save_facts(ToolContext& context, const json& arguments) {
  const json* facts = tool_arg_value(arguments, "facts");
  json skipped = json::array();
  std::size_t skipped_count = 0;
  std::size_t saved_count = 0;
  // Counts each student once: three facts about two students give "2명 · 3개" in the step line.
  std::set<std::string> students;
  // The count goes on after the list is full. With 25 facts skipped, "skipped" holds 20 entries
  // and the step line says 25.
  const auto skip = [&](json entry) {
    ++skipped_count;
    if (skipped.size() < kMaxSkippedListed) skipped.push_back(std::move(entry));
  };
  // A missing "facts" or one that is not an array counts as zero facts, and the answer then
  // reports 0 saved instead of an error.
  const std::size_t count =
      facts != nullptr && facts->is_array() ? std::min(facts->size(), kMaxFacts) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const json& fact = (*facts)[i];
    // Facts are numbered from 1 in the reasons, by their place in the AI's own list, so skipped
    // ones do not shift the numbers.
    const std::size_t n = i + 1;
    const auto student = find_room_student(context, tool_arg_value(fact, "student"));
    if (!student) {
      skip({{"fact", n}, {"reason", "없는 학생"}});
      continue;
    }
    const std::string alias = alias_of(context, student->meta.id);
    const std::string detail =
        trimmed_arg(context, tool_arg_value(fact, "detail"), student->name, "기록");
    if (detail.empty()) {
      skip({{"fact", n}, {"reason", "빈 내용"}, {"student", alias}});
      continue;
    }
    const FactFields fields = fact_fields(context, fact, student->name);
    auto saved = save_fact_note(context, student->meta.id, fields.section, fields.scene, detail,
                                fields.source);
    // A failing save ends the call, unlike a skipped fact. Notes saved earlier in the loop are not
    // taken back here.
    if (!saved) return ToolAnswer::error(std::move(saved).error());
    // Success holding false means that the same fact was there already; it counts as skipped, and
    // its student is not counted for it.
    if (!*saved) {
      skip({{"fact", n}, {"reason", "이미 있음"}, {"student", alias}});
      continue;
    }
    ++saved_count;
    students.insert(student->meta.id);
  }
  std::string step = "기록 저장: " + std::to_string(students.size()) + "명 · " +
                     std::to_string(saved_count) + "개";
  if (skipped_count > 0) step += " (건너뜀 " + std::to_string(skipped_count) + ")";
  context.steps.push_back(std::move(step));
  return ToolAnswer::of_json(
      {{"saved", saved_count}, {"skipped", std::move(skipped)}, {"students", students.size()}});
}

// Writes one section and reports on it in a single call. The checks run from cheap to costly:
// student, section, permission, a running chat, then records. Only after these is the text itself
// read and saved.
ToolAnswer write_draft(ToolContext& context, const json& arguments) {
  const auto student = draft_student(context, arguments);
  if (!student) return ToolAnswer::error(std::string(kNoSuchStudent));
  const auto section = section_arg(context, tool_arg_value(arguments, "section"));
  if (!section) return ToolAnswer::error(section_choice_error(context));
  if (!context.draft_allowed) return ToolAnswer::error(std::string(kDraftNotAllowed));
  if (student_busy(context, *student)) return ToolAnswer::error(std::string(kStudentBusy));
  // Records are demanded only while the section is blank. A section that already has text may be
  // rewritten without them.
  if (!student_has_records(context, *student, *section) &&
      draft_blank(context, student->meta.id, *section)) {
    return ToolAnswer::error(
        std::string(context.subject_class ? kNoRecordsSubject : kNoRecordsHomeroom));
  }
  const std::string label = section_label(*section);
  // Tidied before the test for emptiness, so a text of which nothing remains is refused and not
  // saved as an empty version.
  const std::string text = tidy_draft_text(
      tool_arg_text(context, tool_arg_value(arguments, "text"), student->name, label + " 칸 글"));
  if (text.empty()) return ToolAnswer::error("text가 비었습니다.");
  const std::uint32_t limit = section_limit(context, *section);
  const storage::Class* subject = subject_of(context);
  // The key also supplies the class id for the save below, so the new version lands where the
  // lookup reads the draft.
  const storage::DraftKey key =
      context::draft_lookup_key(subject, *context.store, student->meta.id, *section);
  // Read before the save, so the comparison further down uses the classmates' texts as they stood
  // when the draft was written.
  const std::vector<std::string> peers =
      context::peer_draft_texts(subject, *context.store, student->meta.id, key);

  domain::DraftSaveInput save;
  save.student_id = student->meta.id;
  save.section_key = *section;
  save.class_id = key.class_id;
  save.text = text;
  save.source = storage::DraftVersionSource::kAi;
  // These fields mark the version as the AI's and tie it to the request that produced it.
  save.snapshot = true;
  save.ai_request_id = context.request_id;
  domain::DraftVersionExtras extras;
  // Tells apart versions written from a room and those from a student conversation.
  extras.mode = std::holds_alternative<RoomToolTarget>(context.target) ? "room" : "agent";
  auto saved = domain::draft_save_with_extras(*context.store, std::move(save), std::move(extras));
  if (!saved) return ToolAnswer::error(std::move(saved).error());
  const storage::ChatWroteItem pair{student->meta.id, *section};
  // A section written twice in one turn is listed once.
  if (std::find(context.wrote.begin(), context.wrote.end(), pair) == context.wrote.end()) {
    context.wrote.push_back(pair);
  }

  const std::string check_label = label + " 칸 검사";
  // These checks inform and do not block: the text is saved by now, and the AI is expected to act
  // on the findings with another call. Matches and sentences can hold names, hence the masking.
  auto forbidden = masked_list(context, forbidden_matches(context, text, *section), check_label);
  if (!forbidden) return ToolAnswer::error(std::move(forbidden).error());
  auto duplicates = masked_list(context, chat::shared_sentences(text, peers), check_label);
  if (!duplicates) return ToolAnswer::error(std::move(duplicates).error());

  const std::uint64_t bytes = lint::neis_length(text).bytes;
  // Reaching the limit exactly is allowed: 1500 of 1500 bytes is not over, 1501 is.
  const bool over = bytes > limit;
  // Only a room needs the name in the step line; a student conversation has a single student.
  const std::string who =
      std::holds_alternative<RoomToolTarget>(context.target) ? student->name + " · " : "";
  context.steps.push_back(who + label + " 칸에 씀 · " + domain::format_thousands(bytes) + " / " +
                          domain::format_thousands(limit) + "B" + (over ? " (넘침)" : ""));
  return ToolAnswer::of_json({{"bytes", bytes},
                              {"duplicate_sentences", std::move(*duplicates)},
                              {"forbidden", std::move(*forbidden)},
                              {"limit", limit},
                              {"over", over},
                              {"shown", kDraftShown}});
}

// Sorts students into those to draft and those without material, then stores a request in the
// context. No text is written here.
ToolAnswer start_batch_drafts(ToolContext& context, const json& arguments) {
  const auto* room = std::get_if<RoomToolTarget>(&context.target);
  if (room == nullptr) return ToolAnswer::error("없는 도구입니다.");
  const auto section = section_arg(context, tool_arg_value(arguments, "section"));
  if (!section) return ToolAnswer::error(section_choice_error(context));
  if (!context.draft_allowed) return ToolAnswer::error(std::string(kDraftNotAllowed));
  // One request per context; a second would replace the first before it was carried out.
  if (context.batch) return ToolAnswer::error(std::string(kBatchRunning));
  const bool overwrite = truth_arg(tool_arg_value(arguments, "overwrite"));

  std::vector<storage::Student> candidates;
  const json* named = tool_arg_value(arguments, "students");
  // A missing or empty list means the whole roster. A list whose names match nobody leaves no
  // candidates and does not fall back to the roster, so a misspelt name cannot start the whole
  // class.
  if (named != nullptr && named->is_array() && !named->empty()) {
    for (const json& element : *named) {
      if (auto student = find_room_student(context, &element))
        candidates.push_back(std::move(*student));
    }
  } else {
    candidates = room->roster;
  }
  std::vector<std::string> started;
  std::vector<std::string> need;
  const auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  for (const storage::Student& student : candidates) {
    const std::string& id = student.meta.id;
    // The list may name a student twice; the first mention decides.
    if (listed(started, id) || listed(need, id)) continue;
    // Take A with a draft, B with records but no draft, and C with neither. Without overwrite, B
    // starts, C needs an interview and A is left out of both lists; with overwrite, A starts too,
    // even without records.
    if (!draft_blank(context, id, *section)) {
      if (overwrite) started.push_back(id);
    } else if (student_has_records(context, student, *section)) {
      started.push_back(id);
    } else {
      need.push_back(id);
    }
  }
  const auto aliases = [&](const std::vector<std::string>& ids, std::size_t at_most) {
    json out = json::array();
    for (std::size_t i = 0; i < ids.size() && i < at_most; ++i)
      out.push_back(alias_of(context, ids[i]));
    return out;
  };
  // Returns before context.batch is set, so the agent can still start a batch later, for instance
  // after saving facts for those listed.
  if (started.empty()) {
    return ToolAnswer::of_json({{"message", "쓸 학생이 없습니다."},
                                {"need_interview", aliases(need, need.size())},
                                {"started", 0}});
  }
  context.steps.push_back(section_label(*section) + " 초안 쓰기 시작 · " +
                          std::to_string(started.size()) + "명");
  // Must be built before the request below, which moves both id lists away and leaves them
  // unusable for the answer.
  json answer = {{"need_interview", aliases(need, kMaxNeedListed)},
                 {"started", started.size()},
                 {"students", aliases(started, started.size())}};
  // The request keeps the real ids and the full need list, while the answer above names aliases
  // and at most 40 in need.
  context.batch =
      storage::BatchDraftRequest{*section, std::move(started), std::move(need), overwrite};
  return ToolAnswer::of_json(std::move(answer));
}

}  // namespace mireudam::chat::tools
