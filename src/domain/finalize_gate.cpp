/*
 * Decides whether a stored draft may be marked final, and saves it as final when it may.
 * draft_finalize_worker resolves the key to a section and a live draft, then hands both to
 * check_draft, which runs the text checks one by one and passes on the first failure as a Korean
 * sentence for the user. The checks only read the store state. Two of them look past the draft
 * itself: one adds up the bytes of the student's drafts in other classes, the other compares
 * sentences with those of classmates.
 */
#include "domain/finalize_gate.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "text/sentence_split.h"
#include "text/text_compare.h"
#include "domain/draft_lint.h"
#include "domain/lint_context.h"
#include "domain/live_records.h"
#include "domain/text_lists.h"
#include "lint/lint_engine.h"
#include "lint/neis_length.h"
#include "storage/record_files.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::domain {
namespace {

using storage::Class;
using storage::Draft;
using storage::SectionDef;
using storage::RecordStoreState;

constexpr std::size_t kClipChars = 40;
// Further matches are only counted: 7 errors give five quoted ones and "외 2건".
constexpr std::size_t kListedLintIssues = 5;

// Returns null for an unknown key. The pointer refers into the catalog sequence and is no copy, so
// it must not outlive that sequence.
const SectionDef* find_section(const RecordStoreState& state, std::string_view key) {
  for (const SectionDef& section : storage::sections_for_year(state)) {
    if (section.key == key) return &section;
  }
  return nullptr;
}

std::uint64_t neis_bytes(std::string_view text) { return lint::neis_length(text).bytes; }

// Goes from class id to the live class's subject, then from the subject to the section's budget
// group. An empty result means that no shared limit applies.
std::optional<std::string> budget_group(const RecordStoreState& state, const SectionDef& section,
                                        const std::optional<std::string>& class_id) {
  const std::optional<std::string> subject = live_class_subject(state, class_id);
  if (!subject) return std::nullopt;
  return storage::budget_subject_match(section, std::string_view(*subject));
}

Result<void> check_byte_limit(const SectionDef& section, const Draft& draft) {
  const std::uint64_t bytes = neis_bytes(draft.current);
  const std::uint64_t limit = section.limit.bytes;
  // The limit is inclusive: a text of exactly the limit passes.
  if (bytes <= limit) return {};
  // About how many Korean characters that is: NEIS bytes per character average 2.46.
  const long long chars = std::llround(static_cast<double>(bytes) / 2.46);
  // The character count is only a hint in the message and plays no part in the decision: 1,600
  // bytes / 2.46 = 650.4, shown as 650.
  return fail(
      fmt::format("「{}」 한도 {}바이트를 넘습니다(지금 {}바이트, 약 {}자). 줄인 뒤 확정하세요.",
                  section.label, format_thousands(limit), format_thousands(bytes), chars));
}

// The other semesters of the same common subject: the student's live drafts of this section in
// other classes whose subject falls into the same budget group.
Result<void> check_shared_budget(const RecordStoreState& state, const SectionDef& section,
                                 const Draft& draft) {
  const std::optional<std::string> group = budget_group(state, section, draft.class_id);
  if (!group) return {};
  std::uint64_t others = 0;
  for (const auto& [id, other] : state.drafts) {
    // Drafts of the draft's own class are skipped as well as the draft itself, so only other
    // classes add to the sum.
    if (id == draft.meta.id || !other.meta.live() || other.student_id != draft.student_id ||
        other.section_key != draft.section_key || other.class_id == draft.class_id) {
      continue;
    }
    // `group` holds a value here, so a draft whose class has no group compares unequal and adds
    // nothing.
    if (budget_group(state, section, other.class_id) == group) others += neis_bytes(other.current);
  }
  const std::uint64_t own = neis_bytes(draft.current);
  // The sum is held against the same limit as a single text. With a limit of 1,500, texts of 900
  // and 700 bytes each pass check_byte_limit, but their total of 1,600 fails here.
  const std::uint64_t total = own + others;
  const std::uint64_t limit = section.limit.bytes;
  if (total <= limit) return {};
  const std::string note =
      section.budget_group->note ? *section.budget_group->note : std::string("합산 한도");
  return fail(fmt::format(
      "{}를 넘습니다(이 과목 {}바이트 + 같은 과목 다른 학기 {}바이트 = {}바이트, 한도 {}바이트). "
      "줄인 뒤 확정하세요.",
      note, format_thousands(own), format_thousands(others), format_thousands(total),
      format_thousands(limit)));
}

// The class whose members the draft is compared with: the draft's own class, or for a draft
// without class the student's first class of the section's kind, else of homeroom, else any.
const Class* class_room(const RecordStoreState& state, const SectionDef& section,
                        const Draft& draft) {
  // When the draft names a class that is not found live, the result is null; there is no fallback
  // to the student's other classes.
  if (draft.class_id) return find_live(state.classes, *draft.class_id);
  std::vector<const Class*> classes;
  for (const std::string& id : storage::ids_in(state.indexes.classes_by_member, draft.student_id)) {
    if (const Class* found = find_live(state.classes, id)) classes.push_back(found);
  }
  // The kind is the outer loop, so the section's own kind wins over list order: a homeroom
  // standing first in the list is passed over if a later class has the section's kind.
  for (storage::ClassKind kind : {section.scope, storage::ClassKind::kHomeroom}) {
    for (const Class* candidate : classes) {
      if (candidate->kind == kind) return candidate;
    }
  }
  return classes.empty() ? nullptr : classes.front();
}

// `folded` is the form that is compared, `text` the original wording that the error message
// quotes.
struct FoldedSentence {
  std::string text;
  std::string folded;
};

std::vector<FoldedSentence> folded_sentences(std::string_view text) {
  std::vector<FoldedSentence> out;
  for (std::string& sentence : text::split_record_sentences(text)) {
    // The folded form must be made before the next line moves the sentence away.
    std::string folded = text::fold_for_compare(sentence);
    out.push_back({std::move(sentence), std::move(folded)});
  }
  return out;
}

// The live drafts of this section by student, each list in ascending draft id order; in a
// per-class section only those of the draft's class.
std::unordered_map<std::string, std::vector<const Draft*>> section_drafts_by_student(
    const RecordStoreState& state, const SectionDef& section, const Draft& draft) {
  // The pointers refer to drafts inside the state, so the map is only good while no draft is
  // added, changed or removed. The draft under check is in it too, under its own student;
  // check_classmates skips that student.
  std::unordered_map<std::string, std::vector<const Draft*>> out;
  for (const auto& [id, other] : state.drafts) {
    if (!other.meta.live() || other.section_key != draft.section_key) continue;
    if (section.per_class && other.class_id != draft.class_id) continue;
    out[other.student_id].push_back(&other);
  }
  return out;
}

// The set gives ascending numbers without repeats: {3, 12} becomes "3번, 12번".
std::string student_numbers(const std::set<std::uint32_t>& numbers) {
  std::string out;
  for (std::uint32_t number : numbers) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}번", number);
  }
  return out;
}

Result<void> check_classmates(const RecordStoreState& state, const SectionDef& section,
                              const Draft& draft) {
  // Without a class there are no classmates to compare with, and the check passes.
  const Class* room = class_room(state, section, draft);
  if (room == nullptr) return {};
  const std::uint64_t min_chars =
      storage::check_rules_for_year(state)->thresholds.duplicate_min_chars;
  std::vector<FoldedSentence> own = folded_sentences(draft.current);
  // Short sentences may coincide, so they are dropped by the length of their folded form; one of
  // exactly min_chars stays. Filtering one side is enough, since equal folded forms have equal
  // length.
  std::erase_if(own,
                [&](const FoldedSentence& s) { return text::count_chars(s.folded) < min_chars; });
  if (own.empty()) return {};
  const auto drafts = section_drafts_by_student(state, section, draft);
  std::set<std::uint32_t> numbers;
  std::optional<std::string> quoted;
  for (const std::string& member_id : drop_repeated(room->member_ids)) {
    const storage::Student* member = find_live(state.students, member_id);
    const auto found = drafts.find(member_id);
    // Skips the student's own drafts, members who are not live and members without a draft in this
    // section.
    if (member_id == draft.student_id || member == nullptr || found == drafts.end()) continue;
    for (const Draft* other : found->second) {
      for (const FoldedSentence& theirs : folded_sentences(other->current)) {
        for (const FoldedSentence& mine : own) {
          if (mine.folded != theirs.folded) continue;
          // The search goes on after a match so that the message names each classmate concerned,
          // while only the first matching sentence is quoted.
          numbers.insert(member->no);
          if (!quoted) quoted = mine.text;
        }
      }
    }
  }
  if (!quoted) return {};
  return fail(
      fmt::format("같은 반 {} 학생의 글과 똑같은 문장이 있어 확정할 수 없습니다: 「{}」. 이 학생의 "
                  "장면으로 바꾸세요.",
                  student_numbers(numbers), clip_sentence(*quoted)));
}

Result<void> check_forbidden_expressions(const RecordStoreState& state, const Draft& draft) {
  // The class's subject goes into the lint context along with the settings, so the same text may
  // be judged differently in another class.
  const lint::LintContext context =
      lint_context_for_settings(state.settings, live_class_subject(state, draft.class_id));
  const auto rules = storage::lint_rules_for_year(state);
  std::vector<lint::LintIssue> errors;
  for (lint::LintIssue& issue :
       lint::lint_text(draft.current, draft.section_key, *rules, context)) {
    // Issues of lower severity do not block finalizing and are dropped here.
    if (issue.severity == lint::LintSeverity::kError) errors.push_back(std::move(issue));
  }
  if (errors.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < errors.size() && i < kListedLintIssues; ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("「{}」({})", errors[i].matched, errors[i].category);
  }
  if (errors.size() > kListedLintIssues) {
    list += fmt::format(", 외 {}건", errors.size() - kListedLintIssues);
  }
  return fail(fmt::format("학교생활기록부에 쓸 수 없는 표현 {}건이 있어 확정할 수 없습니다: {}",
                          errors.size(), list));
}

// The checks that need the stored draft, in their fixed order.
Result<void> check_draft(const RecordStoreState& state, const SectionDef& section,
                         const Draft& draft) {
  // White space alone counts as blank, so a text of spaces and line breaks is refused.
  if (text::trim_white_space(draft.current).empty()) {
    return fail(std::string("빈 글은 확정할 수 없습니다."));
  }
  // The order decides which sentence the user sees when several checks would fail.
  if (auto done = check_byte_limit(section, draft); !done) return done;
  if (auto done = check_shared_budget(state, section, draft); !done) return done;
  if (auto done = check_classmates(state, section, draft); !done) return done;
  return check_forbidden_expressions(state, draft);
}

}  // namespace

Result<Draft> draft_finalize_worker(storage::RecordStore& store, const storage::DraftKey& key) {
  // The lock must live until the return: `state`, `section` and `draft` refer to data it guards.
  const storage::WriteLocked locked = store.write();
  RecordStoreState& state = locked.state();
  const SectionDef* section = find_section(state, key.section_key);
  if (section == nullptr) {
    return fail(fmt::format("알 수 없는 학교생활기록부 항목입니다: {}", key.section_key));
  }
  // A class id of only white space counts as missing. Testing this before the lookup tells the
  // user to choose a class instead of reporting that no text is stored.
  if (section->per_class && (!key.class_id || text::trim_white_space(*key.class_id).empty())) {
    return fail(fmt::format(
        "「{}」은(는) 반마다 따로 쓰는 항목입니다. 반(동아리)을 고른 화면에서 다시 저장하세요.",
        section->label));
  }
  const std::optional<std::string> id = storage::draft_id_by_key(state.indexes, key);
  const Draft* draft = id ? find_live(state.drafts, *id) : nullptr;
  if (draft == nullptr) return fail(std::string("저장된 글이 없습니다. 글을 쓴 뒤 확정하세요."));
  if (auto done = check_draft(state, *section, *draft); !done) return fail(std::move(done).error());
  // The status is set on a copy, so the stored draft is not touched before save_draft runs.
  Draft final_draft = *draft;
  final_draft.status = storage::DraftStatus::kFinal;
  return storage::save_draft(state, std::move(final_draft), std::nullopt);
}

std::string format_thousands(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three. For 12345 that is i = 2 with
    // 3 left, giving 12,345; `i > 0` keeps 900 from becoming ",900".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string clip_sentence(std::string_view sentence) {
  const std::string_view trimmed = text::trim_white_space(sentence);
  // Length is taken after trimming and in characters, not bytes; exactly 40 characters are
  // returned whole, without the ellipsis.
  if (text::count_chars(trimmed) <= kClipChars) return std::string(trimmed);
  return std::string(text::truncate_chars(trimmed, kClipChars)) + "…";
}

}  // namespace mireudam::domain
