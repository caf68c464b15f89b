#include "deid/mask_table.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "base/log.h"
#include "deid/alias_labels.h"
#include "deid/fixed_patterns.h"
#include "deid/name_rules.h"
#include "deid/scrub.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/utf8.h"
#include "util/kept_values.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::mask";

// U+0001 never stands in a placeholder or label.
constexpr std::string_view kDeferredAliasPrefix = "\x01person:";

struct TermLists {
  std::vector<WeightedPattern> full_names;
  std::vector<WeightedPattern> given_names;
  std::vector<WeightedPattern> school;
  std::vector<WeightedPattern> school_part;
  std::vector<WeightedPattern> teacher;
  std::vector<WeightedPattern> teacher_given_names;
  std::vector<WeightedPattern> student_codes;
  std::vector<WeightedPattern> extra_terms;
  std::vector<LiteralTerm> literals;  // the same terms for the literal search
};

std::string trim_then_normalize(std::string_view text) {
  return normalize_for_masking(text::trim_white_space(text));
}

// Texts are normalised before any step runs, so the term patterns use the separator class of
// normalised text.
WeightedPattern folded_term(const FoldedText& folded) {
  return {folded.offsets.size(), normalized_separated_term_pattern(folded.folded)};
}

bool given_name_flag(const MaskSource& source, std::size_t person) {
  return person < source.given_name_persons.size() && source.given_name_persons[person];
}

// The folded surnames of a person's name forms: what stands before the given name, and the first
// two syllables when they are a two-syllable surname (「선우진」 has the given name 「우진」 but is
// also written 「선우 진」).
std::vector<std::string> person_surnames(const PersonTerm& person) {
  std::vector<std::string> surnames;
  const auto add = [&](std::string surname) {
    if (!surname.empty() &&
        std::find(surnames.begin(), surnames.end(), surname) == surnames.end()) {
      surnames.push_back(std::move(surname));
    }
  };
  for (const std::string& form : student_name_forms(person)) {
    const std::string base = strip_name_suffix(form).value_or(form);
    const std::optional<std::string> key = given_name_key(base);
    if (!key) continue;
    const std::string folded = fold_for_match(base).folded;
    const std::string given = fold_for_match(*key).folded;
    if (folded.size() > given.size() && folded.ends_with(given)) {
      add(folded.substr(0, folded.size() - given.size()));
    }
    const std::string_view first_two = text::truncate_chars(folded, 2);
    if (std::find(kTwoSyllableSurnames.begin(), kTwoSyllableSurnames.end(), first_two) !=
        kTwoSyllableSurnames.end()) {
      add(std::string(first_two));
    }
  }
  return surnames;
}

void add_full_names(const MaskSource& source, MaskTerms& table, TermLists& terms) {
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    const PersonTerm& person = *source.persons[p];
    table.full_names.push_back(trim_then_normalize(person.name));
    table.surnames.push_back(person_surnames(person));
    for (const std::string& surname : table.surnames.back()) {
      ++table.surname_count[surname];
      table.longest_surname = std::max(table.longest_surname, surname.size());
    }
    for (const std::string& form : student_name_forms(person)) {
      FoldedText folded = fold_for_match(form);
      if (folded.folded.empty() || table.full_name_index.contains(folded.folded)) continue;
      terms.full_names.push_back(folded_term(folded));
      terms.literals.push_back({kFullNameGroup, folded.folded, TermSpacing::kSeparated});
      table.full_name_index.emplace(std::move(folded.folded), p);
    }
  }
}

void add_given_names(const MaskSource& source, MaskTerms& table, TermLists& terms) {
  struct Group {
    WeightedPattern term;
    std::string folded;
    std::string text;
    std::vector<std::size_t> members;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  // How many persons of the source, flagged or not, have each folded given name.
  std::unordered_map<std::string, std::size_t> key_count;
  for (const PersonTerm* person : source.persons) {
    if (std::optional<std::string> key = masking_given_name(person->name)) {
      ++key_count[fold_for_match(*key).folded];
    }
  }
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    if (!given_name_flag(source, p)) continue;
    std::optional<std::string> key = masking_given_name(source.persons[p]->name);
    if (!key) continue;
    FoldedText folded = fold_for_match(*key);
    if (folded.folded.empty() || table.full_name_index.contains(folded.folded)) continue;
    auto [it, inserted] = group_of.try_emplace(folded.folded, groups.size());
    if (inserted) {
      groups.push_back({folded_term(folded), folded.folded, std::move(*key), {}});
    }
    groups[it->second].members.push_back(p);
  }
  for (Group& group : groups) {
    std::optional<std::size_t> person;
    for (std::size_t member : group.members) {
      if (source.target && member == *source.target) person = member;
    }
    if (!person && group.members.size() == 1) person = group.members.front();
    terms.given_names.push_back(std::move(group.term));
    terms.literals.push_back({kGivenNameGroup, group.folded, TermSpacing::kSeparated});
    const bool unique = key_count[group.folded] == 1;
    table.given_name_index.emplace(
        std::move(group.folded),
        GivenNameEntry{person, std::move(group.text), std::move(group.members), unique});
  }
}

void add_separated(TermLists& terms, std::vector<WeightedPattern>& list, MaskGroup group,
                   const FoldedText& folded) {
  if (folded.folded.empty()) return;
  list.push_back(folded_term(folded));
  terms.literals.push_back({group, folded.folded, TermSpacing::kSeparated});
}

void add_plain_terms(const MaskSource& source, MaskTerms& table, TermLists& terms) {
  // School forms tolerate the separators of names: 「새솔 고등학교」, 「새솔-고」.
  if (source.school_name) {
    for (const std::string& variant : school_name_mask_variants(*source.school_name)) {
      const FoldedText folded = fold_for_match(variant);
      add_separated(terms, terms.school, kSchoolGroup, folded);
    }
    if (const std::optional<std::string> part = school_name_part(*source.school_name)) {
      const FoldedText folded = fold_for_match(*part);
      add_separated(terms, terms.school_part, kSchoolPartGroup, folded);
    }
  }
  for (const std::string& name : source.teacher_names) {
    const FoldedText folded = fold_for_match(name);
    add_separated(terms, terms.teacher, kTeacherGroup, folded);
    if (const std::optional<std::string> key = masking_given_name(name)) {
      const FoldedText given = fold_for_match(*key);
      add_separated(terms, terms.teacher_given_names, kTeacherGivenNameGroup, given);
    }
  }
  for (const std::string& code : source.student_codes) {
    const std::string_view trimmed = text::trim_white_space(code);
    if (trimmed.empty()) continue;
    terms.student_codes.push_back({text::count_chars(trimmed), escape_term(trimmed)});
    terms.literals.push_back({kStudentCodeGroup, std::string(trimmed), TermSpacing::kAdjacent});
  }
  std::uint32_t number = 0;
  for (const std::string& extra : source.extra_terms) {
    std::string term = trim_then_normalize(extra);
    if (text::trim_white_space(term).empty()) continue;
    ++number;  // a repeated term uses up its number all the same
    std::string key = text::full_lower(term);
    if (table.extra_term_index.contains(key)) continue;
    terms.extra_terms.push_back({text::count_chars(term), escape_term(term)});
    terms.literals.push_back({kExtraTermGroup, term, TermSpacing::kAdjacent});
    table.extra_term_index.emplace(std::move(key), ExtraTermEntry{number, std::move(term)});
  }
}

// A character that can stand inside a protection token (the private use areas).
bool has_private_use_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if ((c.value >= 0xE000 && c.value <= 0xF8FF) || c.value >= 0xF0000) return true;
    pos += c.length;
  }
  return false;
}

// The probe of the steps between the placeholders and the second full-name step. Their patterns
// cannot match a protection token, so a match in a text that earlier steps have masked is a match
// in the text as it came in: no match there, nothing for them to do. A student code or extra term
// with a private use character could match inside a token, so then there is no probe; neither is
// there when the joined pattern does not compile (the steps then run as always).
void build_other_steps_probe(const TermLists& terms, const MaskSource& source, MaskTerms& table) {
  for (const std::vector<std::string>* list : {&source.student_codes, &source.extra_terms}) {
    for (const std::string& term : *list) {
      if (has_private_use_char(term)) return;
    }
  }
  std::vector<WeightedPattern> patterns;
  for (const re2::RE2* fixed :
       {&existing_placeholder_pattern(), &rrn_pattern(), &email_pattern(), &phone_pattern()}) {
    // Matched without case, a superset of the case-sensitive pattern.
    patterns.push_back({0, "(?:" + fixed->pattern() + ")"});
  }
  for (const std::vector<WeightedPattern>* list :
       {&terms.school, &terms.school_part, &terms.teacher, &terms.teacher_given_names,
        &terms.student_codes, &terms.extra_terms}) {
    patterns.insert(patterns.end(), list->begin(), list->end());
  }
  auto compiled = name_regex_alternation(std::move(patterns));
  if (compiled) table.other_steps_probe = std::move(*compiled);
}

Result<void, MaskError> compile_matchers(TermLists& terms, MaskTerms& table) {
  const std::pair<std::vector<WeightedPattern>*, std::optional<NameMatcher>*> lists[] = {
      {&terms.full_names, &table.full_name_matcher},
      {&terms.given_names, &table.given_name_matcher},
      {&terms.school, &table.school_matcher},
      {&terms.school_part, &table.school_part_matcher},
      {&terms.teacher, &table.teacher_matcher},
      {&terms.teacher_given_names, &table.teacher_given_name_matcher},
      {&terms.student_codes, &table.student_code_matcher},
      {&terms.extra_terms, &table.extra_term_matcher},
  };
  for (const auto& [patterns, matcher] : lists) {
    auto compiled = name_regex_alternation(std::move(*patterns));
    if (!compiled) return fail(std::move(compiled).error());
    *matcher = std::move(*compiled);
  }
  return {};
}

}  // namespace

std::string deferred_alias(std::size_t person) {
  char text[kDeferredAliasPrefix.size() + 20];
  kDeferredAliasPrefix.copy(text, kDeferredAliasPrefix.size());
  const auto [end, ignored] =
      std::to_chars(text + kDeferredAliasPrefix.size(), text + sizeof text, person);
  return std::string(text, end);
}

std::optional<std::size_t> deferred_alias_person(std::string_view placeholder) {
  if (!placeholder.starts_with(kDeferredAliasPrefix)) return std::nullopt;
  const std::string_view digits = placeholder.substr(kDeferredAliasPrefix.size());
  std::size_t person = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), person);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return person;
}

namespace {

// The table with preset labels registered, before any label is given by mention.
void append_part(std::string& key, std::string_view part) {
  key.append(std::to_string(part.size()));
  key.push_back(':');
  key.append(part);
}

void append_parts(std::string& key, const std::vector<std::string>& parts) {
  key.append(std::to_string(parts.size()));
  key.push_back('[');
  for (const std::string& part : parts) append_part(key, part);
}

// Everything of a source that the fixed part of its table is built from.
std::string fixed_part_key(const MaskSource& source) {
  std::string key;
  key.push_back(source.origin == TextOrigin::kTyped ? 't' : 'r');
  key.append(source.target ? std::to_string(*source.target) : std::string("-"));
  key.push_back(';');
  key.append(std::to_string(source.persons.size()));
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    key.push_back(given_name_flag(source, p) ? 'g' : 'n');
    append_part(key, source.persons[p]->name);
    append_parts(key, source.persons[p]->former_names);
  }
  append_parts(key, source.teacher_names);
  append_parts(key, source.extra_terms);
  append_parts(key, source.student_codes);
  key.push_back(source.school_name ? 's' : '-');
  if (source.school_name) append_part(key, *source.school_name);
  return key;
}

// The fixed parts of the tables built last, by fixed_part_key: a class's texts are masked again
// and again with one roster, and building the name lists costs more than masking a short text.
util::KeptValues<std::shared_ptr<const MaskTerms>>& kept_fixed_parts() {
  static util::KeptValues<std::shared_ptr<const MaskTerms>> kept(8);
  return kept;
}

// The part of the table that the texts do not change: names, indexes and matchers.
Result<std::shared_ptr<const MaskTerms>, MaskError> build_fixed_part(const MaskSource& source) {
  std::string key = fixed_part_key(source);
  if (auto kept = kept_fixed_parts().find(key)) return std::move(*kept);
  auto table = std::make_shared<MaskTerms>();
  table->origin = source.origin;
  TermLists terms;
  add_full_names(source, *table, terms);
  add_given_names(source, *table, terms);
  add_plain_terms(source, *table, terms);
  build_other_steps_probe(terms, source, *table);
  if (auto compiled = compile_matchers(terms, *table); !compiled) {
    return fail(std::move(compiled).error());
  }
  std::string error;
  table->literal_terms = LiteralSet::build(terms.literals, {}, error);
  if (!table->literal_terms) {
    log::warn(kLogTarget, "글자 목록 검색을 만들 수 없어 정규식으로 가림", {{"reason", error}});
  }
  std::shared_ptr<const MaskTerms> shared = std::move(table);
  kept_fixed_parts().keep(std::move(key), shared);
  return shared;
}

Result<MaskTable, MaskError> build_table_with_presets(const MaskSource& source,
                                                      const std::vector<std::string>& normalized) {
  auto fixed = build_fixed_part(source);
  if (!fixed) return fail(std::move(fixed).error());
  MaskTable table;
  table.terms = std::move(*fixed);
  table.state = new_replacement_state();
  // Room for about three rows and tokens a person (full name, given name, label), so that a call's
  // first mentions do not regrow the tables one by one (a large roster's grow as they are used).
  const std::size_t room = std::min<std::size_t>(3 * source.persons.size() + 16, 512);
  table.state.rows.reserve(room);
  table.state.row_lookup.reserve(room);
  table.state.tokens.reserve(room);
  table.state.token_lookup.reserve(room);
  table.state.next_label_index = source.first_label_index;
  for (const std::string& text : normalized) {
    for (std::string& label : next_alias_mention(text)) {
      table.state.reserved_labels.insert(std::move(label));
    }
  }
  table.preset_label.assign(source.persons.size(), false);
  for (std::size_t p = 0; p < source.persons.size() && p < source.preset_aliases.size(); ++p) {
    if (!source.preset_aliases[p]) continue;
    table.preset_label[p] = true;
    register_replacement(table.state, ReplacementKind::kStudentName, table.terms->full_names[p],
                         *source.preset_aliases[p]);
    table.state.aliases[p] = *source.preset_aliases[p];
  }
  for (std::size_t p = 0; p < source.persons.size() && p < source.preset_given_aliases.size();
       ++p) {
    if (!source.preset_given_aliases[p]) continue;
    table.preset_label[p] = false;  // the given name has a label of its own
    table.state.aliases[given_name_label_key(p)] = *source.preset_given_aliases[p];
  }
  return table;
}

void register_school(const MaskSource& source, MaskTable& table) {
  if (!source.school_name) return;
  const std::string school = trim_then_normalize(*source.school_name);
  if (!school.empty()) {
    register_replacement(table.state, ReplacementKind::kSchool, school, "[학교명]");
  }
}

}  // namespace

Result<MaskTable, MaskError> build_mask_table(const MaskSource& source,
                                              const std::vector<std::string>& texts) {
  std::vector<std::string> normalized;
  normalized.reserve(texts.size());
  for (const std::string& text : texts) normalized.push_back(normalize_for_masking(text));
  auto table = build_table_with_presets(source, normalized);
  if (!table) return table;
  if (auto ordered = order_aliases_by_appearance(*table, texts); !ordered) {
    return fail(std::move(ordered).error());
  }
  register_school(source, *table);
  return table;
}

namespace detail {

Result<MaskTable, MaskError> build_unordered_mask_table(
    const MaskSource& source, const std::vector<std::string>& normalized) {
  auto table = build_table_with_presets(source, normalized);
  if (!table) return table;
  register_school(source, *table);
  return table;
}

}  // namespace detail

}  // namespace mireudam::deid
