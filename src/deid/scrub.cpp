#include "deid/scrub.h"

#include <re2/re2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "deid/alias_labels.h"
#include "deid/fixed_patterns.h"
#include "deid/given_name_echo.h"
#include "deid/left_over_check.h"
#include "deid/match_walk.h"
#include "deid/name_endings.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/find_bytes.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::mask";

using StepResult = Result<std::optional<std::string>, MaskError>;
// What a masking step gives: the text with its replacements, none when it replaced nothing.
using ChangedText = Result<std::optional<std::string>, MaskError>;

StepResult keep() { return std::optional<std::string>(); }

// Counts the row and gives the token that replaces the match.
// With `echo`, the token is the row's own (a given name under a label shared with the full name).
StepResult replace(ReplacementState& state, ReplacementKind kind, std::string_view original,
                   std::string_view placeholder, bool echo = false) {
  const std::size_t row = count_replacement(state, kind, original, placeholder);
  auto token = echo ? echo_token(state, placeholder, row) : protection_token(state, placeholder);
  if (!token) return fail(std::move(token).error());
  return std::optional<std::string>(std::move(*token));
}

// The person's label, or the person's stand-in while labels wait for the order of mentions.
std::string person_label(MaskTable& table, std::size_t person) {
  if (table.defer_aliases && !table.state.aliases.contains(person)) return deferred_alias(person);
  return assign_alias(table.state, person);
}

// Whether the person's given name written alone is masked with the person's own label.
bool shares_label(const MaskTable& table, std::size_t person) {
  return person < table.preset_label.size() && table.preset_label[person];
}

// The label of a given name written alone: the person's own when it came with the source, else
// the label of the person's given-name mentions (see given_name_label_key).
std::string given_name_label(MaskTable& table, std::size_t person) {
  return person_label(table, shares_label(table, person) ? person : given_name_label_key(person));
}

auto finder(const NameMatcher& matcher) {
  return [&matcher](std::string_view text, std::size_t from) { return matcher.find(text, from); };
}

// The literal search's hits in the text being masked, moved along as the steps replace pieces
// (a step's own search then reads them instead of searching the text); no hits: every step
// searches with its matcher.
struct StepSearch {
  std::optional<LiteralHits> hits;
  std::vector<TextEdit> edits;  // the pieces the running step replaced
  std::vector<TextEdit>* recorder() { return hits ? &edits : nullptr; }
};

// The search of one step: the hits of its list when the literal search serves it, else its
// matcher.
auto finder(const MaskTable& table, const StepSearch& search, MaskGroup group,
            const NameMatcher& matcher) {
  const bool literal = search.hits && table.terms->literal_terms && table.terms->literal_terms->served(group);
  return [literal, &search, group, &matcher](std::string_view text,
                                             std::size_t from) -> std::optional<Span> {
    if (literal) return search.hits->find(group, from);
    return matcher.find(text, from);
  };
}
auto finder(const re2::RE2& regex) {
  return
      [&regex](std::string_view text, std::size_t from) { return find_match(regex, text, from); };
}

bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_alphanumeric(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_alphanumeric(c.value)) return false;
    pos += c.length;
  }
  return true;
}

ChangedText protect_placeholders(ReplacementState& state, std::string_view text,
                                 std::vector<TextEdit>* edits) {
  return walk_matches_changed(
      text, finder(existing_placeholder_pattern()),
      [&](std::size_t start, std::size_t end) -> StepResult {
        if (end < text.size()) {
          const char next = text[end];
          if (is_ascii_letter(next)) return keep();
          if (is_ascii_digit(text[end - 1]) && is_ascii_digit(next)) return keep();
        }
        auto token = protection_token(state, text.substr(start, end - start));
        if (!token) return fail(std::move(token).error());
        return std::optional<std::string>(std::move(*token));
      },
      edits);
}

// A step whose every match is replaced by one placeholder, the matched text as the original.
template <class Find, class Test>
ChangedText replace_matches(ReplacementState& state, std::string_view text, Find find, Test test,
                            ReplacementKind kind, std::string_view placeholder,
                            std::vector<TextEdit>* edits) {
  return walk_matches_changed(
      text, find,
      [&](std::size_t start, std::size_t end) -> StepResult {
        if (!test(start, end)) return keep();
        return replace(state, kind, text.substr(start, end - start), placeholder);
      },
      edits);
}

constexpr auto kAlways = [](std::size_t, std::size_t) { return true; };

template <class Find>
ChangedText mask_extra_terms(MaskTable& table, std::string_view text, Find find,
                             std::vector<TextEdit>* edits) {
  return walk_matches_changed(
      text, find,
      [&](std::size_t start, std::size_t end) -> StepResult {
        const auto found = table.terms->extra_term_index.find(text::full_lower(text.substr(start, end - start)));
        if (found == table.terms->extra_term_index.end()) return keep();
        const ExtraTermEntry& entry = found->second;
        return replace(table.state, ReplacementKind::kExtra, entry.term,
                       "[기타" + std::to_string(entry.number) + "]");
      },
      edits);
}

// The separators that may stand between a surname and the given name written apart from it.
bool is_name_separator(char32_t c) {
  return text::is_white_space(c) || c == U'.' || c == U'-' || c == U'_' || c == U'\u00B7' ||
         c == U'\u2027' || c == U'\u30FB' || c == U'\uFF65';
}

// True when the given name at `start` stands apart after a word that is the surname of another
// person and none of `person`'s own: 「선우 도윤」 names someone else than 이도윤.
bool after_other_surname(const MaskTable& table, std::string_view text, std::size_t start,
                         std::size_t person) {
  std::size_t word_end = start;
  while (word_end > 0 && is_name_separator(text::char_before(text, word_end).value)) {
    word_end -= text::char_before(text, word_end).length;
  }
  if (word_end == start) return false;
  // The word is read back no further than the longest surname: a longer one is none.
  std::size_t word_start = word_end;
  while (word_start > 0 && text::is_hangul_syllable(text::char_before(text, word_start).value)) {
    word_start -= text::char_before(text, word_start).length;
    if (word_end - word_start > table.terms->longest_surname) return false;
  }
  if (word_start == word_end || !word_start_ok(text, word_start)) return false;
  const std::string word(text.substr(word_start, word_end - word_start));
  if (!table.terms->surname_count.contains(word)) return false;
  const std::vector<std::string>& own = table.terms->surnames[person];
  return std::find(own.begin(), own.end(), word) == own.end();
}

// One vowel or one final consonant off, the initial consonant the same.
bool misread_syllable(char32_t written, char32_t surname) {
  if (written == surname || !text::is_hangul_syllable(written)) return false;
  const text::HangulParts a = text::hangul_parts(written);
  const text::HangulParts b = text::hangul_parts(surname);
  if (a.initial != b.initial) return false;
  return (a.medial != b.medial) != (a.final_consonant != b.final_consonant);
}

// The syllables glued before `start` read as `surname` with exactly one syllable misread.
bool misread_surname_before(std::string_view text, std::size_t start, std::size_t floor,
                            std::string_view surname, std::size_t& surname_start) {
  const std::u32string wanted = text::to_code_points(surname);
  std::size_t pos = start;
  std::size_t differing = 0;
  for (std::size_t k = wanted.size(); k-- > 0;) {
    if (pos <= floor) return false;
    const text::Utf8Char c = text::char_before(text, pos);
    if (c.value != wanted[k]) {
      if (!misread_syllable(c.value, wanted[k])) return false;
      ++differing;
    }
    pos -= c.length;
  }
  if (differing != 1 || !word_start_ok(text, pos)) return false;
  surname_start = pos;
  return true;
}

struct MisreadName {
  std::size_t start = 0;              // where the misread surname begins
  std::optional<std::size_t> person;  // none: several persons fit ("[이름]")
};

// A given name glued to a surname that OCR or a typing slip turned one letter off: taken for the
// flagged person with that surname. Typed text counts only a given name no other person has and
// that is no ordinary word.
std::optional<MisreadName> misread_name_before(const MaskTable& table, std::string_view text,
                                               std::size_t start, std::size_t floor,
                                               const GivenNameEntry& entry) {
  // A one-syllable given name glued to a syllable is a word (가훈, 교훈), never a misread name.
  if (text::count_chars(entry.text) < 2) return std::nullopt;
  if (table.terms->origin == TextOrigin::kTyped &&
      (!entry.unique || entry.members.size() != 1 || is_word_like_given_name(entry.text))) {
    return std::nullopt;
  }
  std::optional<MisreadName> found;
  std::size_t fits = 0;
  for (const std::size_t member : entry.members) {
    for (const std::string& surname : table.terms->surnames[member]) {
      std::size_t surname_start = 0;
      if (!misread_surname_before(text, start, floor, surname, surname_start)) continue;
      ++fits;
      if (!found) found = MisreadName{surname_start, member};
      break;
    }
  }
  if (fits > 1) found->person.reset();
  return found;
}

template <class Find>
ChangedText mask_given_names(MaskTable& table, std::string_view text, Find find,
                             std::vector<TextEdit>* edits) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::optional<Span> match = find(text, from);
    if (!match) break;
    const auto [start, end] = *match;
    const std::size_t next = start + (start < text.size() ? text::char_length_at(text, start) : 1);
    const auto found =
        end > start
            ? table.terms->given_name_index.find(fold_normalized_key(text.substr(start, end - start)))
            : table.terms->given_name_index.end();
    if (found == table.terms->given_name_index.end() ||
        !given_name_end_ok(text, end, found->second.text)) {
      from = next;
      continue;
    }
    const GivenNameEntry& entry = found->second;
    std::size_t replaced_start = start;
    std::string placeholder;
    ReplacementKind kind = ReplacementKind::kGivenName;
    std::string original = entry.text;
    bool echo = false;
    if (word_start_ok(text, start)) {
      const bool credited = entry.person && !after_other_surname(table, text, start, *entry.person);
      placeholder = credited ? given_name_label(table, *entry.person) : std::string("[이름]");
      echo = credited && shares_label(table, *entry.person);
    } else if (const auto misread = misread_name_before(table, text, start, copied, entry)) {
      replaced_start = misread->start;
      if (misread->person) {
        kind = ReplacementKind::kStudentName;
        original = table.terms->full_names[*misread->person];
        placeholder = person_label(table, *misread->person);
      } else {
        placeholder = "[이름]";
      }
    } else {
      from = next;
      continue;
    }
    auto token = replace(table.state, kind, original, placeholder, echo);
    if (!token) return fail(std::move(token).error());
    if (out.empty()) out.reserve(text.size());
    if (edits) edits->push_back({replaced_start, end, (**token).size()});
    out.append(text.substr(copied, replaced_start - copied));
    out.append(**token);
    copied = end;
    from = end;
  }
  if (copied == 0) return std::optional<std::string>();
  out.append(text.substr(copied));
  return std::optional<std::string>(std::move(out));
}

}  // namespace

namespace {

template <class Find>
ChangedText mask_full_names_with(MaskTable& table, std::string_view text, Find find,
                                 std::vector<TextEdit>* edits) {
  return walk_matches_changed(
      text, find,
      [&](std::size_t start, std::size_t end) -> StepResult {
        const std::string_view match = text.substr(start, end - start);
        if (!all_alphanumeric(match) && !(word_start_ok(text, start) &&
                                          word_end_ok(text, end, {kNameParticles, kNameTitles}))) {
          return keep();
        }
        const auto found = table.terms->full_name_index.find(fold_normalized_key(match));
        if (found == table.terms->full_name_index.end()) return keep();
        const std::size_t person = found->second;
        const std::string label = person_label(table, person);
        return replace(table.state, ReplacementKind::kStudentName, table.terms->full_names[person], label);
      },
      edits);
}

}  // namespace

Result<std::string, MaskError> mask_full_names(MaskTable& table, std::string_view text) {
  if (!table.terms->full_name_matcher) return std::string(text);
  auto changed =
      mask_full_names_with(table, text, finder(*table.terms->full_name_matcher), nullptr);
  if (!changed) return fail(std::move(changed).error());
  return std::move(*changed).value_or(std::string(text));
}

namespace {

std::atomic<bool> g_miss_set{false};
std::mutex g_miss_mutex;
std::string g_missed_name;

// No fixed pattern (placeholders, personal numbers, e-mail addresses, phone numbers) can match a
// text without 「학생」, '[', '@' or a digit; a digit other than ASCII, and the full-width '@', are
// characters beyond ASCII and Hangul syllables.
bool fixed_patterns_may_match(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t pos = 0; pos < size;) {
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      if ((b >= '0' && b <= '9') || b == '[' || b == '@') return true;
      ++pos;
      continue;
    }
    // Hangul syllables (U+AC00 to U+D7A3) in valid UTF-8; anything else may be a digit.
    if (b < 0xEA || b > 0xED || size - pos < 3) return true;
    const unsigned char second = bytes[pos + 1];
    if ((b == 0xEA && second < 0xB0) ||
        (b == 0xED && (second > 0x9E || (second == 0x9E && bytes[pos + 2] > 0xA3)))) {
      return true;
    }
    // 「학생」: ED 95 99, EC 83 9D.
    if (b == 0xED && second == 0x95 && bytes[pos + 2] == 0x99 &&
        text.substr(pos + 3).starts_with("생")) {
      return true;
    }
    pos += 3;
  }
  return false;
}

// fixed_patterns_may_match for a text of ASCII and Hangul syllables alone: an ASCII digit, '[',
// '@' (sixteen bytes at a time where the processor has SSE2) or 「학생」.
bool plain_fixed_patterns_may_match(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
#if defined(__SSE2__)
  for (; size - pos >= 16; pos += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const __m128i digit = _mm_sub_epi8(b, _mm_set1_epi8('0'));
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit),
                     _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('[')),
                                  _mm_cmpeq_epi8(b, _mm_set1_epi8('@'))));
    if (_mm_movemask_epi8(marks) != 0) return true;
  }
#endif
  for (; pos < size; ++pos) {
    const unsigned char c = bytes[pos];
    if ((c >= '0' && c <= '9') || c == '[' || c == '@') return true;
  }
  return text::find_bytes(text, "학생") != std::string_view::npos;
}

// The fixed patterns of the other steps' probe, alone.
const std::optional<NameMatcher>& fixed_patterns_probe() {
  static const std::optional<NameMatcher> probe = [] {
    std::vector<WeightedPattern> patterns;
    for (const re2::RE2* fixed :
         {&existing_placeholder_pattern(), &rrn_pattern(), &email_pattern(), &phone_pattern()}) {
      patterns.push_back({0, "(?:" + fixed->pattern() + ")"});
    }
    auto compiled = name_regex_alternation(std::move(patterns));
    return compiled ? std::move(*compiled) : std::optional<NameMatcher>();
  }();
  return probe;
}

// Whether a fixed pattern may match `text`, the texts of the literal search read with the check
// that suits them.
bool fixed_patterns_may_match(const StepSearch& search, std::string_view text) {
  return search.hits && search.hits->plain ? plain_fixed_patterns_may_match(text)
                                           : fixed_patterns_may_match(text);
}

// Whether a step after the placeholders and before the second full-name step can find anything
// in `text` (see MaskTable::other_steps_probe); `fixed_may_match` from fixed_patterns_may_match.
bool other_steps_may_match(const MaskTable& table, const StepSearch& search, std::string_view text,
                           bool fixed_may_match) {
  if (!table.terms->other_steps_probe) return true;
  if (!search.hits) return table.terms->other_steps_probe->find(text, 0).has_value();
  const std::pair<MaskGroup, const std::optional<NameMatcher>*> groups[] = {
      {kSchoolGroup, &table.terms->school_matcher},
      {kSchoolPartGroup, &table.terms->school_part_matcher},
      {kTeacherGroup, &table.terms->teacher_matcher},
      {kTeacherGivenNameGroup, &table.terms->teacher_given_name_matcher},
      {kStudentCodeGroup, &table.terms->student_code_matcher},
      {kExtraTermGroup, &table.terms->extra_term_matcher},
  };
  for (const auto& [group, matcher] : groups) {
    if (!*matcher) continue;
    if (table.terms->literal_terms->served(group)) {
      if (search.hits->any(group)) return true;
    } else if ((*matcher)->find(text, 0)) {
      return true;
    }
  }
  if (!fixed_may_match) return false;
  const std::optional<NameMatcher>& fixed = fixed_patterns_probe();
  return !fixed || fixed->find(text, 0).has_value();
}

// The literal search of `text`; none (the steps then search with their matchers) when it is
// turned off or its engine fails.
// `plain_gaps`, when given, are the gap words of a text of ASCII and Hangul syllables alone.
std::optional<LiteralHits> literal_hits(const MaskTable& table, std::string_view text,
                                        const std::vector<std::uint64_t>* plain_gaps) {
  if (!table.terms->literal_terms || !detail::literal_search_enabled()) return std::nullopt;
  std::string error;
  const LiteralSet& terms = *table.terms->literal_terms;
  std::optional<LiteralHits> hits =
      plain_gaps ? terms.scan_plain_text(text, *plain_gaps, error) : terms.scan(text, error);
  if (!hits) {
    log::warn(kLogTarget, "글자 목록 검색 실패: 정규식으로 가림", {{"reason", error}});
    return hits;
  }
  if (g_miss_set.load()) {
    const std::lock_guard lock(g_miss_mutex);
    std::vector<LiteralHit>& names = hits->groups[kFullNameGroup];
      std::erase_if(names, [&](const LiteralHit& hit) {
      return fold_normalized(text.substr(hit.start, hit.end - hit.start)).folded == g_missed_name;
    });
  }
  return hits;
}

Result<std::string, MaskError> scrub_normalized(
    MaskTable& table, std::string text, const std::vector<std::uint64_t>* plain_gaps = nullptr) {
  ReplacementState& state = table.state;
  StepSearch search;
  search.hits = literal_hits(table, text, plain_gaps);
  std::vector<TextEdit>* const edits = search.recorder();
  std::optional<MaskError> error;
  // Runs one step on the text as it stands; after a failure the later steps do nothing.
  const auto step = [&](auto run) {
    if (error) return;
    ChangedText done = run(std::string_view(text));
    if (!done) {
      error = std::move(done).error();
      return;
    }
    if (*done) text = std::move(**done);
    if (search.hits) {
      apply_edits(*search.hits, search.edits);
      search.edits.clear();
    }
  };
  const auto find_in = [&](MaskGroup group, const NameMatcher& matcher) {
    return finder(table, search, group, matcher);
  };
  const auto numbers_apart = [&](std::string_view current) {
    return [current](std::size_t start, std::size_t end) {
      return number_boundary_ok(current, start, end);
    };
  };

  // With the literal search, the steps of fixed patterns run only where one may match the text:
  // the steps before them put nothing but protection tokens in, which no fixed pattern matches.
  const bool fixed_may_match = !search.hits || fixed_patterns_may_match(search, text);
  const bool others_may_match = other_steps_may_match(table, search, text, fixed_may_match);
  const bool fixed_steps = others_may_match && fixed_may_match;
  if (fixed_steps) {
    step([&](std::string_view t) { return protect_placeholders(state, t, edits); });
  }
  const auto full_names = [&](std::string_view t) -> ChangedText {
    if (!table.terms->full_name_matcher) return std::optional<std::string>();
    return mask_full_names_with(table, t, find_in(kFullNameGroup, *table.terms->full_name_matcher),
                                edits);
  };
  step(full_names);
  if (others_may_match && table.terms->school_matcher) {
    step([&](std::string_view t) {
      return replace_matches(
          state, t, find_in(kSchoolGroup, *table.terms->school_matcher),
          [t](std::size_t start, std::size_t end) { return school_match_ok(t, start, end); },
          ReplacementKind::kSchool, "[학교명]", edits);
    });
  }
  if (others_may_match && table.terms->school_part_matcher) {
    step([&](std::string_view t) {
      return replace_matches(
          state, t, find_in(kSchoolPartGroup, *table.terms->school_part_matcher),
          [t](std::size_t start, std::size_t end) { return school_part_match_ok(t, start, end); },
          ReplacementKind::kSchool, "[학교명]", edits);
    });
  }
  if (others_may_match && table.terms->teacher_matcher) {
    step([&](std::string_view t) {
      return replace_matches(state, t, find_in(kTeacherGroup, *table.terms->teacher_matcher), kAlways,
                             ReplacementKind::kTeacher, "[교사]", edits);
    });
  }
  // The teacher's given name counts only before a title: 「은정 선생님」, 「은정쌤」.
  if (others_may_match && table.terms->teacher_given_name_matcher) {
    step([&](std::string_view t) {
      return replace_matches(
          state, t, find_in(kTeacherGivenNameGroup, *table.terms->teacher_given_name_matcher),
          [t](std::size_t start, std::size_t end) {
            return word_start_ok(t, start) && teacher_title_follows(t, end);
          },
          ReplacementKind::kTeacher, "[교사]", edits);
    });
  }
  if (fixed_steps) {
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(rrn_pattern()), numbers_apart(t),
                             ReplacementKind::kRrn, "[주민번호]", edits);
    });
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(email_pattern()), kAlways, ReplacementKind::kEmail,
                             "[이메일]", edits);
    });
    step([&](std::string_view t) {
      return replace_matches(state, t, finder(phone_pattern()), numbers_apart(t),
                             ReplacementKind::kPhone, "[전화]", edits);
    });
  }
  if (others_may_match && table.terms->student_code_matcher) {
    step([&](std::string_view t) {
      return replace_matches(state, t,
                             find_in(kStudentCodeGroup, *table.terms->student_code_matcher),
                             numbers_apart(t), ReplacementKind::kStudentNo, "[학번]", edits);
    });
  }
  if (others_may_match && table.terms->extra_term_matcher) {
    step([&](std::string_view t) {
      return mask_extra_terms(table, t, find_in(kExtraTermGroup, *table.terms->extra_term_matcher), edits);
    });
  }
  step(full_names);
  if (table.terms->given_name_matcher) {
    step([&](std::string_view t) {
      return mask_given_names(table, t, find_in(kGivenNameGroup, *table.terms->given_name_matcher),
                              edits);
    });
  }
  if (error) return fail(std::move(*error));
  return text;
}

}  // namespace

Result<std::string, MaskError> scrub_text(MaskTable& table, std::string_view input) {
  return scrub_normalized(table, normalize_for_masking(input));
}

Result<void, MaskError> order_aliases_by_appearance(MaskTable& table,
                                                    const std::vector<std::string>& texts) {
  ReplacementState trial = new_replacement_state();
  trial.aliases = table.state.aliases;
  trial.reserved_labels = table.state.reserved_labels;
  trial.next_label_index = table.state.next_label_index;
  std::swap(table.state, trial);  // `trial` now holds the real state, set aside

  std::vector<std::string> outputs;
  outputs.reserve(texts.size());
  for (const std::string& text : texts) {
    auto masked = scrub_text(table, text);
    if (!masked) {
      std::swap(table.state, trial);
      return fail(std::move(masked).error());
    }
    outputs.push_back(std::move(*masked));
  }
  std::swap(table.state, trial);  // the real state is back; `trial` holds the trial run

  std::map<std::string, std::size_t> person_of_label;
  for (const auto& [person, label] : trial.aliases) person_of_label.try_emplace(label, person);
  for (const std::string& output : outputs) {
    for (std::size_t pos = output.find('\xEE'); pos != std::string::npos;
         pos = output.find('\xEE', pos + 1)) {
      const auto index = protection_token_at(output, pos);
      if (!index || *index >= trial.tokens.size()) continue;
      const auto found = person_of_label.find(trial.tokens[*index]);
      if (found != person_of_label.end()) assign_alias(table.state, found->second);
    }
  }
  return {};
}

namespace {

// Logs why a call gave no text: the rule's message, or how many pieces were left. The pieces
// themselves are real names and go only into the teacher's sentence.
MaskError logged(MaskError error) {
  if (error.kind == MaskError::Kind::kRule) {
    log::warn(kLogTarget, "가리기 실패: 규칙 오류", {{"message", error.message}});
  } else {
    log::warn(kLogTarget, "가리기 실패: 가린 글에 실명이 남음", {{"count", error.count}});
  }
  return error;
}

// Once the label list is used up, several persons share its last label; their names are masked
// all the same but can no longer be restored.
void log_shared_last_label(const ReplacementState& state) {
  if (state.next_label_index <= kAliasLabelCount) return;
  const std::string& last = alias_labels().back();
  std::size_t sharing = 0;
  for (const auto& [person, label] : state.aliases) sharing += label == last ? 1 : 0;
  if (sharing > 1) {
    log::warn(kLogTarget, "학생 별칭이 모자라 여러 학생이 같은 별칭을 받음",
              {{"label", last}, {"persons", sharing}});
  }
}

}  // namespace

namespace {

// Gives the persons masked with stand-ins their labels in the order of their first mention over
// `outputs`, as the trial masking of build_mask_table does, and writes the labels into the
// tokens and rows. That is the same masking as the trial's when every labelled person ends up
// with a label of its own; when the list ran out or a label went to two persons it answers
// false and the texts must be masked again the long way.
bool give_deferred_aliases(MaskTable& table, const std::vector<std::string>& outputs) {
  ReplacementState& state = table.state;
  // The person each token stands in for, read once per token; a token's first mention gives
  // its person a label, later mentions have nothing to add.
  std::vector<std::optional<std::size_t>> token_person(state.tokens.size());
  std::vector<char> mentioned(state.tokens.size(), 0);
  for (std::size_t i = 0; i < state.tokens.size(); ++i) {
    token_person[i] = deferred_alias_person(state.tokens[i]);
  }
  for (const std::string& output : outputs) {
    for (std::size_t pos = output.find('\xEE'); pos != std::string::npos;
         pos = output.find('\xEE', pos + 1)) {
      const auto index = protection_token_at(output, pos);
      if (!index || *index >= state.tokens.size()) continue;
      pos += kProtectionTokenBytes - 1;
      if (mentioned[*index]) continue;
      mentioned[*index] = 1;
      if (token_person[*index]) assign_alias(state, *token_person[*index]);
    }
  }
  if (state.next_label_index > kAliasLabelCount) return false;
  std::vector<std::string_view> labels;
  labels.reserve(state.aliases.size());
  for (const auto& [person, label] : state.aliases) labels.push_back(label);
  std::sort(labels.begin(), labels.end());
  if (std::adjacent_find(labels.begin(), labels.end()) != labels.end()) return false;
  const auto relabel = [&](std::string& placeholder, const std::optional<std::size_t>& person) {
    if (!person) return true;
    const auto found = state.aliases.find(*person);
    if (found == state.aliases.end()) return false;
    placeholder = found->second;
    return true;
  };
  for (std::size_t i = 0; i < state.tokens.size(); ++i) {
    if (!relabel(state.tokens[i], token_person[i])) return false;
  }
  for (Replacement& row : state.rows) {
    if (!relabel(row.placeholder, deferred_alias_person(row.placeholder))) return false;
  }
  table.defer_aliases = false;
  return true;
}

// Masks the texts with one table: persons get stand-ins first and their labels once every text
// is masked (one masking pass), or, when that cannot give the same labels, through the trial
// masking of build_mask_table.
Result<std::pair<MaskTable, std::vector<std::string>>, MaskError> scrub_all(
    const std::vector<std::string>& texts, const MaskSource& source) {
  std::vector<std::string> normalized;
  normalized.reserve(texts.size());
  // The gap words of each text of ASCII and Hangul syllables alone, found once for its search.
  std::vector<std::vector<std::uint64_t>> gaps(texts.size());
  std::vector<char> plain(texts.size(), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    bool is_plain = false;
    normalized.push_back(normalize_for_masking(texts[i], gaps[i], is_plain));
    plain[i] = is_plain;
  }
  auto table = detail::build_unordered_mask_table(source, normalized);
  if (!table) return fail(std::move(table).error());
  table->defer_aliases = true;
  std::vector<std::string> masked;
  masked.reserve(texts.size());
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    auto done = scrub_normalized(*table, std::move(normalized[i]), plain[i] ? &gaps[i] : nullptr);
    if (!done) return fail(std::move(done).error());
    masked.push_back(std::move(*done));
  }
  if (!give_deferred_aliases(*table, masked)) {
    table = build_mask_table(source, texts);
    if (!table) return fail(std::move(table).error());
    masked.clear();
    for (const std::string& text : texts) {
      auto done = scrub_text(*table, text);
      if (!done) return fail(std::move(done).error());
      masked.push_back(std::move(*done));
    }
  }
  return std::pair{std::move(*table), std::move(masked)};
}

}  // namespace

Result<MaskedTexts, MaskError> mask_texts(const std::vector<std::string>& texts,
                                          const MaskSource& source,
                                          const std::vector<std::string>& names_to_check) {
  auto scrubbed = scrub_all(texts, source);
  if (!scrubbed) return fail(logged(std::move(scrubbed).error()));
  auto& [table, masked] = *scrubbed;

  MaskedTexts result;
  result.texts.reserve(texts.size());
  std::vector<std::vector<TokenSpot>> spots(masked.size());
  for (std::size_t i = 0; i < masked.size(); ++i) {
    result.texts.push_back(restore_protection_tokens(masked[i], table.state.tokens, &spots[i]));
  }
  note_echo_contexts(table.state, result.texts, spots);

  auto check = build_left_over_check(names_to_check, source);
  if (!check) return fail(logged(std::move(check).error()));
  std::vector<std::string> pieces;
  for (const std::string& text : result.texts) {
    for (std::string& piece : find_left_over(*check, text)) pieces.push_back(std::move(piece));
  }
  if (!pieces.empty()) return fail(logged(MaskError::left_over(std::move(pieces))));
  log_shared_last_label(table.state);
  result.rows = std::move(table.state.rows);
  return result;
}

namespace detail {

void set_missed_name_for_test(std::optional<std::string> folded) {
  const std::lock_guard lock(g_miss_mutex);
  g_missed_name = folded.value_or("");
  g_miss_set.store(folded.has_value());
}

}  // namespace detail

}  // namespace mireudam::deid
