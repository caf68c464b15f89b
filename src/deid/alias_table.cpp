/*
 * Gives the persons of a run their aliases, masks texts with them, and turns answers back into
 * names. Construction fixes the roster and the given-name labels, then masks one empty text so
 * that rows can exist before real text arrives. Masking goes through `mask_with_alias_table`,
 * which passes the fixed aliases to the masker and merges the returned rows; the chat path then
 * also records which aliases the texts show. Unmasking draws on the rows, filtered by the shown
 * and reserved sets, and on the labels the teacher typed. Tool arguments are resolved against the
 * roster.
 */
#include "deid/alias_table.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "deid/alias_hits.h"
#include "deid/alias_labels.h"
#include "deid/given_name_echo.h"
#include "deid/class_masking.h"
#include "deid/masking_error_text.h"
#include "deid/request_masking.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid";
constexpr std::string_view kOwnAlias = "학생A";

// Rows of these two kinds are restored only when their alias was shown or reserved, and only they
// can add to the shown set; other kinds are restored without that test.
bool is_name_kind(ReplacementKind kind) {
  return kind == ReplacementKind::kStudentName || kind == ReplacementKind::kGivenName;
}

// The NUL bytes keep the fields apart: without them, original "AB" with placeholder "C" and
// original "A" with placeholder "BC" would give the same key.
std::string row_key(const Replacement& row) {
  std::string key(replacement_kind_text(row.kind));
  key.push_back('\0');
  key.append(row.original);
  key.push_back('\0');
  key.append(row.placeholder);
  return key;
}

// A subject class counts its students by roster position: only "학생N" names one.
const re2::RE2* order_pattern() {
  static const re2::RE2 pattern("^학생0*([0-9]{1,3})$");
  if (!pattern.ok()) {
    log::error(kLogTarget, "order regex");
    return nullptr;
  }
  return &pattern;
}

// Leading zeros are taken outside the first group, so "07번" yields 7; the second group keeps a
// suffix together with its hyphen, as in "7-2".
const re2::RE2* number_pattern() {
  static const re2::RE2 pattern("^(?:학생)?0*([0-9]{1,3})번?(-[0-9]+)?$");
  if (!pattern.ok()) {
    log::error(kLogTarget, "number regex");
    return nullptr;
  }
  return &pattern;
}

// Works on whole characters, so white space of several bytes goes too; "학생 7" becomes "학생7".
std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_unicode_white_space(c.value)) out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

// The number alias that a class-number reference stands for, or none when it is no number.
std::optional<std::string> number_alias_of(const std::string& reference, bool order_numbers) {
  const re2::RE2* pattern = order_numbers ? order_pattern() : number_pattern();
  if (pattern == nullptr) return std::nullopt;
  std::string number;
  std::string suffix;
  const bool matched = order_numbers ? re2::RE2::FullMatch(reference, *pattern, &number)
                                     : re2::RE2::FullMatch(reference, *pattern, &number, &suffix);
  if (!matched) return std::nullopt;
  unsigned value = 0;
  for (const char digit : number) value = value * 10 + static_cast<unsigned>(digit - '0');
  const std::string digits = std::to_string(value);
  // The number is written with at least two digits: "007" has the value 7 and gives "학생07", "120"
  // gives "학생120", and "7-2" gives "학생07-2".
  return "학생" + std::string(digits.size() < 2 ? 1 : 0, '0') + digits + suffix;
}

// Class students must come first: `student_of_reference` takes the first `class_student_count_`
// entries as the class, and the list of given-name labels is laid out in the same order.
std::vector<AliasRosterEntry> class_roster(const ClassMaskTerms& terms) {
  std::vector<AliasRosterEntry> roster;
  const std::vector<std::string> numbers = number_aliases(terms);
  for (std::size_t i = 0; i < terms.students.size(); ++i) {
    roster.push_back({terms.students[i].id, numbers[i]});
  }
  for (std::size_t i = 0; i < terms.other_students.size(); ++i) {
    roster.push_back({terms.other_students[i].id, alias_label(i)});
  }
  return roster;
}

std::vector<AliasRosterEntry> student_roster(const StudentAliasSource& source) {
  std::vector<std::string> aliases = student_alias_list(source);
  std::vector<AliasRosterEntry> roster;
  roster.push_back({source.terms.student.id, std::move(aliases[0])});
  for (std::size_t i = 0; i < source.terms.other_students.size(); ++i) {
    roster.push_back({source.terms.other_students[i].id, std::move(aliases[i + 1])});
  }
  return roster;
}

// The labels of the given names written alone, past every letter label of the roster: a
// student form's classmates (in their alias order) and, when a class form masks them, the other
// students. A person with a number alias or the run's own student keeps its alias for them.
std::vector<std::optional<std::string>> class_given_aliases(const ClassMaskTerms& terms) {
  // The class's own students start with no separate label for the given name. With 3 other
  // students holding "학생A" to "학생C", their given names take "학생D" to "학생F".
  std::vector<std::optional<std::string>> given(terms.students.size());
  const std::size_t first = terms.other_students.size();
  for (std::size_t i = 0; i < terms.other_students.size(); ++i) {
    if (terms.mask_others_given_names) {
      given.push_back(alias_label(first + i));
    } else {
      given.push_back(std::nullopt);
    }
  }
  return given;
}

std::vector<std::optional<std::string>> student_given_aliases(
    const StudentAliasSource& source, const std::vector<AliasRosterEntry>& roster) {
  const std::vector<std::string>& classmates = source.terms.classmate_ids;
  std::vector<std::pair<std::string, std::size_t>> order;  // (alias, person) of the classmates
  for (std::size_t p = 1; p < roster.size(); ++p) {
    if (std::find(classmates.begin(), classmates.end(), roster[p].id) != classmates.end()) {
      order.emplace_back(roster[p].alias, p);
    }
  }
  // Labels sort by their place in the list: shorter first, then by letters.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.size(), a.first) < std::pair(b.first.size(), b.first);
  });
  std::vector<std::optional<std::string>> given(roster.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // With 5 persons the roster uses indexes 0 to 4, so the first classmate in alias order gets
    // index 5, "학생F". Entry 0, the run's own student, and persons who are not classmates keep
    // none.
    given[order[k].second] = alias_label(roster.size() + k);
  }
  return given;
}

// Past the end of the label list several persons share its last label: their names are masked
// all the same, but an answer naming that label cannot be restored.
void log_shared_last_label(const std::vector<AliasRosterEntry>& roster) {
  const std::string& last = alias_labels().back();
  const auto sharing = std::count_if(roster.begin(), roster.end(),
                                     [&](const AliasRosterEntry& e) { return e.alias == last; });
  if (sharing > 1) {
    log::warn(kLogTarget, "학생 별칭이 모자라 여러 학생이 같은 별칭을 받음",
              {{"label", last}, {"persons", static_cast<std::int64_t>(sharing)}});
  }
}

// The sentence of a failed first masking; left-over pieces would be real names, so only their
// number is logged.
void log_build_failure(const MaskError& error) {
  if (error.kind == MaskError::Kind::kRule) {
    log::warn(kLogTarget, "작업 모드 별칭 표를 만들지 못했습니다: " + masking_error_text(error));
  } else {
    log::warn(kLogTarget, "작업 모드 별칭 표를 만들지 못했습니다: 가린 글에 실명이 남음",
              {{"count", error.count}});
  }
}

}  // namespace

// With other students x, y, z and the order z, x, the positions become 3, 1, 2: z gets "학생B", x
// "학생C" and y "학생D", so the returned list ends in A, C, D, B.
std::vector<std::string> student_alias_list(const StudentAliasSource& source) {
  const std::vector<PersonTerm>& others = source.terms.other_students;
  const std::size_t person_count = others.size() + 1;
  std::vector<std::size_t> order;
  std::vector<bool> placed(person_count, false);
  for (const std::string& id : source.alias_order_ids) {
    std::size_t position = 0;
    if (source.terms.student.id != id) {
      const auto found = std::find_if(others.begin(), others.end(),
                                      [&](const PersonTerm& other) { return other.id == id; });
      if (found == others.end()) continue;
      position = static_cast<std::size_t>(found - others.begin()) + 1;
    }
    // Position 0 is the student itself, which already holds "학생A"; a repeated id is skipped so
    // that it does not use up a second label.
    if (position == 0 || placed[position]) continue;
    placed[position] = true;
    order.push_back(position);
  }
  for (std::size_t position = 1; position < person_count; ++position) {
    if (!placed[position]) order.push_back(position);
  }
  std::vector<std::string> aliases(person_count, std::string(kOwnAlias));
  for (std::size_t k = 0; k < order.size(); ++k) aliases[order[k]] = alias_label(k + 1);
  return aliases;
}

AliasTable::AliasTable(AliasSource source) : source_(std::move(source)) {
  if (const auto* terms = std::get_if<ClassMaskTerms>(&source_)) {
    roster_ = class_roster(*terms);
    class_student_count_ = terms->students.size();
    given_aliases_ = class_given_aliases(*terms);
  } else {
    const auto& student = std::get<StudentAliasSource>(source_);
    roster_ = student_roster(student);
    given_aliases_ = student_given_aliases(student, roster_);
  }
  log_shared_last_label(roster_);
  // The roster and the given-name labels must be set by now, since the masking reads both. On
  // failure the roster stays and the rows start empty.
  if (auto first = mask_with_alias_table({std::string()}); !first) {
    log_build_failure(first.error());
  }
}

Result<ChatMaskedTexts, MaskError> AliasTable::mask_with_alias_table(
    const std::vector<std::string>& texts) {
  MaskSource mask_source;
  std::vector<std::string> names;
  if (const auto* class_terms = std::get_if<ClassMaskTerms>(&source_)) {
    mask_source = class_mask_source(*class_terms);
    names = class_name_terms(*class_terms);
  } else {
    const StudentMaskTerms& student_terms = std::get<StudentAliasSource>(source_).terms;
    mask_source = student_mask_source(student_terms);
    names = student_name_terms(student_terms);
  }
  // The run's fixed aliases, in person order, take the place of any that the source came with, so
  // each call hands the masker the same ones.
  mask_source.preset_aliases.clear();
  for (const AliasRosterEntry& entry : roster_) mask_source.preset_aliases.push_back(entry.alias);
  mask_source.preset_given_aliases = given_aliases_;

  auto masked = mask_texts(texts, mask_source, names);
  // Returning before the merge is what keeps a failed call from changing the rows.
  if (!masked) return fail(std::move(masked).error());
  merge_replacement_rows(masked->rows);
  ChatMaskedTexts result{std::move(masked->texts), 0};
  // Adds up the rows of this call only; `rows_` holds the totals of the run.
  for (const Replacement& row : masked->rows) result.count += row.count;
  return result;
}

void AliasTable::merge_replacement_rows(const std::vector<Replacement>& returned) {
  for (const Replacement& row : returned) {
    // The size of `rows_` is the index that a new row is about to take. A row returned with count
    // 2 and later with count 3 remains one row with count 5.
    auto [it, inserted] = row_index_.try_emplace(row_key(row), rows_.size());
    if (inserted) {
      rows_.push_back(row);
    } else {
      rows_[it->second].count += row.count;
      merge_echo_contexts(rows_[it->second].contexts, row.contexts);
    }
  }
}

Result<ChatMaskedTexts, MaskError> AliasTable::mask_texts_for_chat(
    const std::vector<std::string>& texts) {
  auto masked = mask_with_alias_table(texts);
  if (!masked) return fail(std::move(masked).error());
  std::vector<std::string> candidates;
  std::set<std::string> listed;
  for (const Replacement& row : rows_) {
    // The candidates come from the rows of the whole run, this call's included, as an alias first
    // used earlier may turn up in these texts. A row with count zero has replaced nothing so far
    // and offers no alias.
    if (!is_name_kind(row.kind) || row.count == 0) continue;
    if (listed.insert(row.placeholder).second) candidates.push_back(row.placeholder);
  }
  // The list of hits is complete before the first insert, so the set may grow while they are
  // walked.
  for (std::string& alias : name_hits_at_boundary(candidates, sent_aliases_, masked->texts)) {
    sent_aliases_.insert(std::move(alias));
  }
  return masked;
}

namespace {

Result<ChatMaskedText, MaskError> single_text(Result<ChatMaskedTexts, MaskError> masked) {
  if (!masked) return fail(std::move(masked).error());
  if (masked->texts.empty()) return fail(MaskError::rule("빈 입력"));
  return ChatMaskedText{std::move(masked->texts.back()), masked->count};
}

}  // namespace

Result<ChatMaskedText, MaskError> AliasTable::mask_text_for_chat(const std::string& text) {
  return single_text(mask_texts_for_chat({text}));
}

Result<ChatMaskedText, MaskError> AliasTable::mask_text_with_aliases(const std::string& text) {
  // Rewriting has to come before masking: done afterwards, it would also rewrite the aliases that
  // masking put in and record them as typed.
  CanonicalAliases canonical = canonicalize_aliases(text);
  add_typed_aliases(canonical.labels);
  return single_text(mask_with_alias_table({std::move(canonical.text)}));
}

void AliasTable::add_typed_aliases(const std::vector<std::string>& labels) {
  typed_aliases_.insert(labels.begin(), labels.end());
}

std::vector<Replacement> AliasTable::restorable_rows() const {
  std::vector<Replacement> rows;
  for (const Replacement& row : rows_) {
    if (!is_name_kind(row.kind) || reserved_aliases_.contains(row.placeholder) ||
        sent_aliases_.contains(row.placeholder)) {
      rows.push_back(row);
    }
  }
  return rows;
}

UnmaskResult AliasTable::unmask_chat_text(std::string_view answer) const {
  std::vector<Replacement> rows = restorable_rows();
  for (const std::string& label : typed_aliases_) {
    // A typed label matters here only if it was also shown as an alias. A reserved one gets no
    // identity row, so typing "학생A" in a work-mode run does not make that alias ambiguous.
    if (!sent_aliases_.contains(label) || reserved_aliases_.contains(label)) continue;
    // The label the teacher typed stands for itself too: with two originals the alias is
    // ambiguous and stays as written.
    const Replacement identity{ReplacementKind::kStudentName, label, label, 0};
    const bool present = std::any_of(rows.begin(), rows.end(), [&](const Replacement& row) {
      return row.kind == identity.kind && row.original == identity.original &&
             row.placeholder == identity.placeholder;
    });
    if (!present) rows.push_back(identity);
  }
  const bool student_form = std::holds_alternative<StudentAliasSource>(source_);
  return unmask_answer(answer, rows,
                       student_form ? std::optional<std::string_view>(kOwnAlias) : std::nullopt);
}

std::optional<std::string> AliasTable::alias_of_student(std::string_view student_id) const {
  for (const AliasRosterEntry& entry : roster_) {
    if (entry.id == student_id) return entry.alias;
  }
  return std::nullopt;
}

std::optional<std::string> AliasTable::student_of_reference(std::string_view reference) const {
  const std::string wanted = without_white_space(reference);
  const auto* terms = std::get_if<ClassMaskTerms>(&source_);
  // The class form looks no further than the class's own students: the letter alias of another
  // student finds nobody here, although `alias_of_student` does report it.
  const std::size_t count = terms ? class_student_count_ : roster_.size();
  const auto with_alias = [&](std::string_view alias) -> std::optional<std::string> {
    for (std::size_t i = 0; i < count; ++i) {
      if (roster_[i].alias == alias) return roster_[i].id;
    }
    return std::nullopt;
  };
  // The exact alias goes first; only when it fails, and only in the class form, is a number such
  // as "7" turned into "학생07" and looked up.
  if (auto exact = with_alias(wanted)) return exact;
  if (!terms) return std::nullopt;
  const std::optional<std::string> alias = number_alias_of(wanted, terms->order_numbers);
  if (!alias) return std::nullopt;
  return with_alias(*alias);
}

AliasTable build_alias_table(AliasSource source) { return AliasTable(std::move(source)); }

AliasTable work_mode_alias_table(StudentMaskTerms terms, std::vector<std::string> alias_order_ids) {
  AliasTable table =
      build_alias_table(StudentAliasSource{std::move(terms), std::move(alias_order_ids)});
  // With this, the student's name is restored in an answer even when no masked text has shown its
  // alias.
  table.reserve_alias(std::string(kOwnAlias));
  return table;
}

}  // namespace mireudam::deid
