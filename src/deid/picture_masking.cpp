/*
 * Builds search terms from a class's names, school, extra terms and student codes, then collects
 * the byte ranges of OCR text that they or the fixed patterns hit. One term list feeds both the
 * exact name matcher and the word list that is compared by letter parts. Every masking pass reads
 * the same normalised string and adds to one span vector, so all offsets share one base. Deciding
 * whom a short text names uses no matcher: the whole folded text is compared with folded names,
 * and an answer comes back only when one person id remains.
 */
#include "deid/picture_masking.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <utility>

#include "deid/class_masking.h"
#include "deid/fixed_patterns.h"
#include "deid/name_endings.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

// Every name, teacher name, extra term and school form that a picture must not show.
std::vector<std::string> picture_terms(const ClassMaskTerms& terms) {
  std::vector<std::string> list = class_name_terms(terms);
  list.insert(list.end(), terms.teacher_names.begin(), terms.teacher_names.end());
  list.insert(list.end(), terms.extra_terms.begin(), terms.extra_terms.end());
  if (terms.school_name) {
    for (std::string& variant : school_name_mask_variants(*terms.school_name)) {
      list.push_back(std::move(variant));
    }
  }
  return list;
}

// Words of three or more Hangul syllables: only these are compared letter part by letter part.
std::vector<std::u32string> name_words(const std::vector<std::string>& list) {
  std::vector<std::u32string> words;
  for (const std::string& term : list) {
    // The length and syllable tests apply to the folded form; one remaining character that is no
    // Hangul syllable drops the whole term, not just that character.
    std::u32string word = text::to_code_points(fold_for_match(term).folded);
    if (word.size() < 3 || !std::all_of(word.begin(), word.end(), text::is_hangul_syllable)) {
      continue;
    }
    words.push_back(std::move(word));
  }
  // std::unique removes only adjacent repeats, so the sort has to come first.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// OCR turns the hyphens of a code into en dashes, minus signs or full-width hyphens.
WeightedPattern student_code_pattern(std::string_view trimmed) {
  // Escaping comes first, so a hyphen is always found below as the pair backslash and hyphen: 3-12
  // becomes 3\-12, and the pair is then replaced by the dash class.
  const std::string escaped = escape_term(trimmed);
  const std::string dashes = "[" + std::string(kDashClassBody) + "]";
  std::string pattern;
  for (std::size_t pos = 0; pos < escaped.size();) {
    if (escaped.compare(pos, 2, "\\-") == 0) {
      pattern.append(dashes);
      pos += 2;
    } else {
      pattern.push_back(escaped[pos++]);
    }
  }
  // The weight counts the characters of the code itself, not of the longer pattern.
  return {text::count_chars(trimmed), std::move(pattern)};
}

// How many of the three letter parts (initial, medial, final) of two characters differ; 3 when
// either is no Hangul syllable.
unsigned letter_part_distance(char32_t a, char32_t b) {
  // Equal characters give 0 even when they are not Hangul. For 김 and 긴 only the final consonant
  // differs, which gives 1.
  if (a == b) return 0;
  if (!text::is_hangul_syllable(a) || !text::is_hangul_syllable(b)) return 3;
  const text::HangulParts s = text::hangul_parts(a);
  const text::HangulParts t = text::hangul_parts(b);
  return (s.initial != t.initial ? 1u : 0u) + (s.medial != t.medial ? 1u : 0u) +
         (s.final_consonant != t.final_consonant ? 1u : 0u);
}

bool holds_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_white_space(c.value)) return true;
    pos += c.length;
  }
  return false;
}

// The matches of `matcher` in `text` that `accept(start, end)` takes; a rejected match lets the
// search go on one character after its start, so it hides no match that starts there.
template <class Accept>
void add_accepted_matches(const NameMatcher& matcher, std::string_view text, Accept accept,
                          std::vector<Span>& spans) {
  for (std::size_t from = 0; from <= text.size();) {
    const std::optional<Span> match = matcher.find(text, from);
    if (!match) break;
    const auto [start, end] = *match;
    // Offsets must stay on character boundaries, so the step is the byte length of the character
    // at the match start. At the end of the text a step of 1 ends the loop.
    const std::size_t step = start < text.size() ? text::char_length_at(text, start) : 1;
    // An empty match is never accepted, so the search always moves forward.
    if (end > start && accept(start, end)) {
      spans.push_back(*match);
      from = end;
    } else {
      from = start + step;
    }
  }
}

// Windows of the folded text that differ from a name word in exactly one letter part of one
// syllable; an exact occurrence is the name pass's.
void add_near_misses(const std::vector<std::u32string>& words, std::string_view normalized,
                     std::vector<Span>& spans) {
  // Windows are counted in folded code points, while the spans must be byte offsets of the
  // normalised text; folded_span maps them back.
  const FoldedText folded = fold_normalized(normalized);
  const std::u32string chars = text::to_code_points(folded.folded);
  const std::size_t n = chars.size();
  for (const std::u32string& word : words) {
    const std::size_t m = word.size();
    if (m > n) continue;
    for (std::size_t i = 0; i + m <= n; ++i) {
      unsigned sum = 0;
      // Stops at a sum of 2, since the window is then already out. For the word 김철수, 긴철수 sums to 1
      // and is kept, 긴절수 reaches 2 and 김철수 itself gives 0.
      for (std::size_t k = 0; k < m && sum < 2; ++k)
        sum += letter_part_distance(chars[i + k], word[k]);
      if (sum != 1) continue;
      const auto [start, end] = folded_span(folded, normalized, i, i + m - 1);
      // A window can join syllables across white space that folding dropped. Such a span counts
      // only from a word start, so that the tail of one word and the head of the next do not pass
      // as a name. A span without white space is taken even inside a word.
      if (holds_white_space(normalized.substr(start, end - start)) &&
          !word_start_ok(normalized, start)) {
        continue;
      }
      spans.emplace_back(start, end);
    }
  }
}

// Walks like add_accepted_matches but takes every non-empty match; an empty one moves the search
// on by one character.
void add_fixed_pattern_matches(const re2::RE2& pattern, std::string_view text,
                               std::vector<Span>& spans) {
  for (std::size_t from = 0; from <= text.size();) {
    const std::optional<Span> match = find_match(pattern, text, from);
    if (!match) break;
    if (match->second > match->first) {
      spans.push_back(*match);
      from = match->second;
    } else {
      from = match->first +
             (match->first < text.size() ? text::char_length_at(text, match->first) : 1);
    }
  }
}

// `folded` must already be in folded form; only `term` is folded here, and the two must be equal
// as a whole.
bool folds_to(std::string_view term, std::string_view folded) {
  return fold_for_match(term).folded == folded;
}

// A name for which name_key gives nothing, such as one of two syllables, never matches here.
bool key_folds_to(std::string_view name, std::string_view folded) {
  const std::optional<std::string> key = name_key(name);
  return key && folds_to(*key, folded);
}

bool names_no_student(const ClassMaskTerms& terms, std::string_view folded) {
  const auto equal = [&](const std::string& term) { return folds_to(term, folded); };
  if (std::any_of(terms.teacher_names.begin(), terms.teacher_names.end(), equal)) return true;
  if (std::any_of(terms.extra_terms.begin(), terms.extra_terms.end(), equal)) return true;
  if (!terms.school_name) return false;
  const std::vector<std::string> variants = school_name_mask_variants(*terms.school_name);
  return std::any_of(variants.begin(), variants.end(), equal);
}

bool has_name_form(const PersonTerm& person, std::string_view folded) {
  const std::vector<std::string> forms = student_name_forms(person);
  return std::any_of(forms.begin(), forms.end(),
                     [&](const std::string& form) { return folds_to(form, folded); });
}

}  // namespace

Result<PictureMaskTerms, MaskError> picture_mask_terms(const ClassMaskTerms& terms) {
  const std::vector<std::string> list = picture_terms(terms);
  std::vector<std::string> given_names;
  for (const StudentTerm& student : terms.students) {
    if (std::optional<std::string> key = masking_given_name(student.name)) {
      given_names.push_back(std::move(*key));
    }
  }
  std::vector<WeightedPattern> code_patterns;
  for (const std::string& code : terms.student_codes) {
    const std::string_view trimmed = text::trim_white_space(code);
    // A blank code is left out, as its pattern would match the empty string.
    if (!trimmed.empty()) code_patterns.push_back(student_code_pattern(trimmed));
  }

  PictureMaskTerms result;
  result.words = name_words(list);
  auto names = build_name_matcher(list);
  // Each failed build returns at once, so a partly filled result never reaches the caller.
  if (!names) return fail(std::move(names).error());
  result.names = std::move(*names);
  auto given = name_regex_alternation(folded_term_patterns(given_names));
  if (!given) return fail(std::move(given).error());
  result.given_names = std::move(*given);
  auto numbers = name_regex_alternation(std::move(code_patterns));
  if (!numbers) return fail(std::move(numbers).error());
  result.numbers = std::move(*numbers);
  return result;
}

std::vector<Span> mask_ocr_lines(const PictureMaskTerms& terms, std::string_view text) {
  const std::string normalized = normalize_for_masking(text);
  std::vector<Span> spans;
  // This assigns the vector while the later passes append, so it has to stay first.
  if (terms.names) spans = find_name_spans(*terms.names, normalized);
  if (terms.given_names) {
    add_accepted_matches(
        *terms.given_names, normalized,
        [&](std::size_t start, std::size_t end) {
          // The match may contain separators, so the end test gets its folded form. The start test
          // rejects 철수 inside 김철수, because an alphabetic character stands directly before it.
          const std::string given = fold_normalized_key(normalized.substr(start, end - start));
          return word_start_ok(normalized, start) && given_name_end_ok(normalized, end, given);
        },
        spans);
  }
  add_near_misses(terms.words, normalized, spans);
  add_fixed_pattern_matches(rrn_pattern(), normalized, spans);
  add_fixed_pattern_matches(phone_pattern(), normalized, spans);
  add_fixed_pattern_matches(email_pattern(), normalized, spans);
  if (terms.numbers) {
    add_accepted_matches(
        *terms.numbers, normalized,
        [&](std::size_t start, std::size_t end) {
          // Code 1203 is not taken out of 51203, but it is in A1203, because only numeric
          // neighbours count.
          return number_boundary_ok(normalized, start, end);
        },
        spans);
  }
  return spans;
}

std::optional<StudentMatch> student_named_by_text(const ClassMaskTerms& terms,
                                                  std::string_view text) {
  const std::string folded = fold_for_match(text).folded;
  // The empty check also keeps a student with an empty name, whose form is empty, from matching an
  // empty text. A text equal to a teacher, extra term or school form gives none even if a student
  // has the same name.
  if (folded.empty() || names_no_student(terms, folded)) return std::nullopt;

  std::vector<const PersonTerm*> full_matches;
  for (const StudentTerm& student : terms.students) {
    if (has_name_form(student, folded)) full_matches.push_back(&student);
  }
  for (const PersonTerm& other : terms.other_students) {
    if (has_name_form(other, folded)) full_matches.push_back(&other);
  }
  std::vector<const PersonTerm*> given_matches;
  for (const StudentTerm& student : terms.students) {
    if (key_folds_to(student.name, folded)) given_matches.push_back(&student);
  }

  // Counts people by id, so one person found through several entries or both ways stays one. If
  // one student is stored as 철수 and another as 김철수, the text 철수 yields two ids and no answer. The
  // views point into `terms`.
  std::set<std::string_view> ids;
  for (const PersonTerm* person : full_matches) ids.insert(person->id);
  for (const PersonTerm* person : given_matches) ids.insert(person->id);
  if (ids.size() != 1) return std::nullopt;

  // All full matches share one id here, so the first will do; class students were added before the
  // others.
  if (!full_matches.empty()) return StudentMatch{full_matches.front(), true};
  const auto shares_key = [&](const auto& name) { return key_folds_to(name, folded); };
  // A given name alone is weaker evidence: a teacher or other student with the same key makes it
  // ambiguous. A full match has already returned and skips these tests.
  if (std::any_of(terms.teacher_names.begin(), terms.teacher_names.end(), shares_key)) {
    return std::nullopt;
  }
  for (const PersonTerm& other : terms.other_students) {
    if (key_folds_to(other.name, folded)) return std::nullopt;
  }
  // Not empty here, since one id was found and there was no full match. The pointer refers to an
  // element of `terms`, which must outlive the result.
  return StudentMatch{given_matches.front(), false};
}

}  // namespace mireudam::deid
