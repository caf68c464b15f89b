/*
 * Searches a text for real names that are still in it and returns the pieces found.
 * build_left_over_check compiles the names, given names, teachers' given names and school forms
 * into a LeftOverCheck and keeps it under a key made of its inputs. find_left_over first tries the
 * literal search, whose hits left_over_in_hits judges, and falls back to the compiled patterns
 * when that search is absent, switched off or fails. Both routes apply the same context tests to
 * given names and school forms, so a rule changed in one must be changed in the other.
 */
#include "deid/left_over_check.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "deid/match_walk.h"
#include "deid/name_endings.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/utf8.h"
#include "util/kept_values.h"

namespace mireudam::deid {
namespace {

constexpr std::string_view kLogTarget = "mireudam::deid::mask";

// The lists of the check's literal search.
enum CheckGroup : std::uint32_t {
  // These values are the group numbers of the literal terms and also index LiteralHits::groups, so
  // a list must be read back under the group it was added with.
  kNamesGroup,  // searched in the folded copy
  kGivenNamesGroup,
  kTeacherGivenNamesGroup,
  kSchoolGroup,
  kSchoolPartGroup,
};

// The folded forms of `terms` as literal terms of `group` (forms that fold to nothing left out).
void add_literals(std::vector<LiteralTerm>& literals, CheckGroup group,
                  const std::vector<std::string>& terms) {
  for (const std::string& term : terms) {
    std::string folded = fold_for_match(term).folded;
    if (!folded.empty()) literals.push_back({group, std::move(folded), TermSpacing::kSeparated});
  }
}

std::vector<std::string> flagged_given_names(const MaskSource& source) {
  std::vector<std::string> keys;
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    // A person beyond the end of given_name_persons counts as not flagged, so a short flag list is
    // no error. A person for whom masking_given_name gives nothing adds no term either.
    if (p >= source.given_name_persons.size() || !source.given_name_persons[p]) continue;
    if (std::optional<std::string> key = masking_given_name(source.persons[p]->name)) {
      keys.push_back(std::move(*key));
    }
  }
  return keys;
}

std::vector<std::string> teacher_given_names(const MaskSource& source) {
  std::vector<std::string> keys;
  for (const std::string& teacher : source.teacher_names) {
    if (std::optional<std::string> key = name_key(teacher)) keys.push_back(std::move(*key));
  }
  return keys;
}

// The check's own literal search, built from what it must not find (never from the masking's).
std::optional<LiteralSet> build_literal_check(const std::vector<std::string>& names,
                                              const MaskSource& source) {
  std::vector<LiteralTerm> literals;
  add_literals(literals, kNamesGroup, names);
  add_literals(literals, kGivenNamesGroup, flagged_given_names(source));
  add_literals(literals, kTeacherGivenNamesGroup, teacher_given_names(source));
  if (source.school_name) {
    add_literals(literals, kSchoolGroup, school_name_mask_variants(*source.school_name));
    if (std::optional<std::string> part = school_name_part(*source.school_name)) {
      // The part has a group of its own because its hits face another test than the full school
      // forms, and count only outside the spans already found.
      add_literals(literals, kSchoolPartGroup, {*part});
    }
  }
  std::string error;
  std::optional<LiteralSet> set = LiteralSet::build(literals, {CopyForm::kFolded}, error);
  if (!set) {
    log::warn(kLogTarget, "남은 실명 검사의 글자 목록 검색을 만들 수 없어 정규식으로 검사",
              {{"reason", error}});
  }
  // An empty result does not fail the check; find_left_over then works with the patterns alone.
  return set;
}

WeightedPattern separated(const FoldedText& folded) {
  return {folded.offsets.size(), normalized_separated_term_pattern(folded.folded)};
}

// Must pick the same persons and keys as flagged_given_names: the literal group and this matcher
// stand in for each other, and a difference would make the result depend on which search ran.
std::vector<WeightedPattern> given_name_patterns(const MaskSource& source) {
  std::vector<WeightedPattern> patterns;
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    if (p >= source.given_name_persons.size() || !source.given_name_persons[p]) continue;
    const std::optional<std::string> key = masking_given_name(source.persons[p]->name);
    if (!key) continue;
    const FoldedText folded = fold_for_match(*key);
    if (!folded.folded.empty()) patterns.push_back(separated(folded));
  }
  return patterns;
}

// The teachers' given names, which the masking covers before a title ("가람 선생님").
std::vector<WeightedPattern> teacher_given_name_patterns(const MaskSource& source) {
  std::vector<WeightedPattern> patterns;
  for (const std::string& teacher : source.teacher_names) {
    const std::optional<std::string> key = name_key(teacher);
    if (!key) continue;
    const FoldedText folded = fold_for_match(*key);
    if (!folded.folded.empty()) patterns.push_back(separated(folded));
  }
  return patterns;
}

// Uses the same variants as the literal school group, and no school name gives an empty list.
std::vector<WeightedPattern> school_patterns(const MaskSource& source) {
  std::vector<WeightedPattern> patterns;
  if (!source.school_name) return patterns;
  for (const std::string& variant : school_name_mask_variants(*source.school_name)) {
    const FoldedText folded = fold_for_match(variant);
    if (!folded.folded.empty()) patterns.push_back(separated(folded));
  }
  return patterns;
}

std::vector<WeightedPattern> school_part_patterns(const MaskSource& source) {
  std::vector<WeightedPattern> patterns;
  if (!source.school_name) return patterns;
  if (const std::optional<std::string> part = school_name_part(*source.school_name)) {
    const FoldedText folded = fold_for_match(*part);
    if (!folded.folded.empty()) patterns.push_back(separated(folded));
  }
  return patterns;
}

// Every match that `accept` takes; a rejected match lets the search go on one character after
// its start.
template <class Accept>
void add_matches(const NameMatcher& matcher, std::string_view text, Accept accept,
                 std::vector<Span>& spans) {
  for (std::size_t from = 0; from < text.size();) {
    const std::optional<Span> match = matcher.find(text, from);
    if (!match) break;
    const auto [start, end] = *match;
    // An empty match is treated like a rejected one, so the search still advances. Going on one
    // character after a rejected start, and not at its end, lets a match that overlaps the
    // rejected one be tried: after a rejected Hangul match at byte 3 the search resumes at byte 6.
    if (end > start && accept(start, end)) {
      spans.push_back(*match);
      from = end;
    } else {
      from = start + text::char_length_at(text, start);
    }
  }
}

// The text of each span, in order of position.
std::vector<std::string> pieces_of(std::string_view normalized, std::vector<Span> spans) {
  // The lists are searched one after another, so their spans arrive out of text order. Spans with
  // the same start keep the order of the searches, and a place found by two lists is returned
  // twice.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.first < b.first; });
  std::vector<std::string> pieces;
  pieces.reserve(spans.size());
  for (const auto& [start, end] : spans)
    pieces.push_back(std::string(normalized.substr(start, end - start)));
  return pieces;
}

// Everything a check is built from: the names, the flagged persons' names and the school.
std::string check_key(const std::vector<std::string>& names, const MaskSource& source) {
  std::string key;
  // The length in front of each part keeps different lists from running together: "ab", "c"
  // becomes 2:ab1:c, while "a", "bc" becomes 1:a2:bc. Without it two rosters could share a key and
  // one would be checked with the other's names.
  const auto add = [&key](std::string_view part) {
    key.append(std::to_string(part.size()));
    key.push_back(':');
    key.append(part);
  };
  key.append(std::to_string(names.size()));
  key.push_back('[');
  for (const std::string& name : names) add(name);
  for (std::size_t p = 0; p < source.persons.size(); ++p) {
    // Selects persons by the same flag test as the builders, since an unflagged person's given
    // name plays no part in the check. Any new input of build_check has to be added to this key as
    // well.
    if (p < source.given_name_persons.size() && source.given_name_persons[p]) {
      add(source.persons[p]->name);
    }
  }
  key.push_back('|');
  for (const std::string& teacher : source.teacher_names) add(teacher);
  // The marker tells a missing school name from an empty one.
  key.push_back(source.school_name ? 's' : '-');
  if (source.school_name) add(*source.school_name);
  return key;
}

// The checks built last: a class's texts are checked again and again against one roster, and
// folding and joining its name lists costs more than checking a short text.
util::KeptValues<LeftOverCheck>& kept_checks() {
  static util::KeptValues<LeftOverCheck> kept(8);
  return kept;
}

// A list whose matcher cannot be built fails the whole check, because a check without it would
// quietly find less. Only the joined pattern and the literal search may be missing: they are
// shortcuts, and the separate matchers cover the same terms.
Result<LeftOverCheck, MaskError> build_check(const std::vector<std::string>& names,
                                             const MaskSource& source) {
  LeftOverCheck check;
  auto name_matcher = build_name_matcher(names);
  if (!name_matcher) return fail(std::move(name_matcher).error());
  check.names = std::move(*name_matcher);
  std::vector<WeightedPattern> given_patterns = given_name_patterns(source);
  std::vector<WeightedPattern> school_forms = school_patterns(source);
  std::vector<WeightedPattern> teacher_forms = teacher_given_name_patterns(source);
  std::vector<WeightedPattern> part_forms = school_part_patterns(source);
  // The joined list has to be filled before the calls below move the four separate lists away.
  std::vector<WeightedPattern> both = given_patterns;
  both.insert(both.end(), school_forms.begin(), school_forms.end());
  both.insert(both.end(), teacher_forms.begin(), teacher_forms.end());
  both.insert(both.end(), part_forms.begin(), part_forms.end());
  auto given = name_regex_alternation(std::move(given_patterns));
  if (!given) return fail(std::move(given).error());
  check.given_names = std::move(*given);
  auto school = name_regex_alternation(std::move(school_forms));
  if (!school) return fail(std::move(school).error());
  check.school = std::move(*school);
  auto teachers = name_regex_alternation(std::move(teacher_forms));
  if (!teachers) return fail(std::move(teachers).error());
  check.teacher_given_names = std::move(*teachers);
  auto part = name_regex_alternation(std::move(part_forms));
  if (!part) return fail(std::move(part).error());
  check.school_part = std::move(*part);
  // Without the joined form (too large to compile) both searches simply run.
  if (auto joined = name_regex_alternation(std::move(both))) {
    check.given_names_or_school = std::move(*joined);
  }
  check.literal = build_literal_check(names, source);
  return check;
}

}  // namespace

Result<LeftOverCheck, MaskError> build_left_over_check(const std::vector<std::string>& names,
                                                       const MaskSource& source) {
  std::string key = check_key(names, source);
  if (std::optional<LeftOverCheck> kept = kept_checks().find(key)) return std::move(*kept);
  auto check = build_check(names, source);
  // Only a finished check is kept, so after a failure the next call with the same inputs builds
  // again.
  if (check) kept_checks().keep(std::move(key), *check);
  return check;
}

namespace {

// What add_matches takes, read from the hits of one list.
template <class Accept>
void add_hits(const std::vector<LiteralHit>& hits, std::string_view text, Accept accept,
              std::vector<Span>& spans) {
  std::size_t from = 0;
  for (const LiteralHit& hit : hits) {
    // Relies on hits in ascending order of start. With hits at 0-6 and 3-9, accepting the first
    // moves `from` to 6 and skips the second; rejecting it moves `from` to 3, past one Hangul
    // syllable, and the second is still judged.
    if (hit.start < from) continue;
    if (accept(hit.start, hit.end)) {
      spans.emplace_back(hit.start, hit.end);
      from = hit.end;
    } else {
      from = hit.start + text::char_length_at(text, hit.start);
    }
  }
}

bool has_white_space(std::string_view text, std::size_t start, std::size_t end) {
  // Both offsets must lie on character boundaries, as the text is decoded from `start` onwards.
  for (std::size_t pos = start; pos < end;) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_white_space(c.value)) return true;
    pos += c.length;
  }
  return false;
}

// find_left_over on the literal search's hits; a list it does not serve is searched with its
// matcher.
std::vector<std::string> left_over_in_hits(const LeftOverCheck& check,
                                           std::string_view normalized,
                                           const LiteralHits& hits) {
  const LiteralSet& literal = *check.literal;
  std::vector<Span> spans;
  if (check.names) {
    // Matches on the folded copy, one after another, as find_name_spans takes them.
    std::size_t from = 0;
    for (const LiteralHit& hit : hits.groups[kNamesGroup]) {
      // Overlap is measured in offsets of the folded copy, while the spans and the tests below use
      // offsets of the normalised text; the two must not be mixed, since folding can change
      // lengths.
      if (hit.copy_start < from) continue;
      // A name without white space inside counts wherever it stands. One with white space must
      // also pass word_start_ok, since it could be the tail of one word followed by the head of
      // the next.
      if (!has_white_space(normalized, hit.start, hit.end) ||
          word_start_ok(normalized, hit.start)) {
        spans.emplace_back(hit.start, hit.end);
      }
      // Moves past the hit even when it was rejected, unlike add_hits, which goes on one character
      // after a rejected start.
      from = hit.copy_end;
    }
  }
  const auto search = [&](CheckGroup group, const std::optional<NameMatcher>& matcher,
                          auto accept) {
    if (!matcher) return;
    // The choice is made for each list, so one call can mix literal hits with pattern searches.
    // The same `accept` serves both, which keeps the outcome independent of the choice.
    if (literal.served(group)) {
      add_hits(hits.groups[group], normalized, accept, spans);
    } else {
      add_matches(*matcher, normalized, accept, spans);
    }
  };
  search(kGivenNamesGroup, check.given_names, [&](std::size_t start, std::size_t end) {
    // The piece is folded again so that given_name_end_ok gets the folded name and not the
    // spelling found in the text.
    const std::string given = fold_normalized_key(normalized.substr(start, end - start));
    return word_start_ok(normalized, start) && given_name_end_ok(normalized, end, given);
  });
  search(kTeacherGivenNamesGroup, check.teacher_given_names,
         [&](std::size_t start, std::size_t end) {
           return word_start_ok(normalized, start) && teacher_title_follows(normalized, end);
         });
  search(kSchoolGroup, check.school, [&](std::size_t start, std::size_t end) {
    return school_match_ok(normalized, start, end);
  });
  search(kSchoolPartGroup, check.school_part, [&](std::size_t start, std::size_t end) {
    // This search has to come last: it looks at the spans gathered so far, and a part lying inside
    // one of them would otherwise be reported a second time. A span that merely overlaps the part
    // does not suppress it.
    const bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
      return span.first <= start && end <= span.second;
    });
    return !inside && school_part_match_ok(normalized, start, end);
  });
  return pieces_of(normalized, std::move(spans));
}

}  // namespace

std::vector<std::string> find_left_over(const LeftOverCheck& check, std::string_view text) {
  // The switch is read on every call, so a kept check that holds a literal search can still be run
  // with its patterns alone.
  const bool literal = check.literal && detail::literal_search_enabled();
  std::string error;
  if (literal) {
    // A text of ASCII and Hangul syllables alone is its own normalised form.
    bool plain = false;
    if (const std::optional<LiteralHits> hits = check.literal->scan_if_plain(text, plain, error)) {
      // Hit offsets refer to the text that was scanned, so `text` itself is passed on here and the
      // normalised copy is passed in the later call.
      return left_over_in_hits(check, text, *hits);
    }
    // No hits object for a plain text means that the scan failed; for any other text it only means
    // that normalising has to come first, which is no reason for a warning.
    if (plain) {
      log::warn(kLogTarget, "남은 실명 검사의 글자 목록 검색 실패: 정규식으로 검사",
                {{"reason", error}});
    }
  }
  const std::string normalized = normalize_for_masking(text);
  // A non-empty `error` comes from the failed scan above. The literal search is then not tried
  // again, and the patterns below do the work.
  if (literal && error.empty()) {
    if (const std::optional<LiteralHits> hits = check.literal->scan(normalized, error)) {
      return left_over_in_hits(check, normalized, *hits);
    }
    log::warn(kLogTarget, "남은 실명 검사의 글자 목록 검색 실패: 정규식으로 검사",
              {{"reason", error}});
  }
  std::vector<Span> spans;
  if (check.names) spans = find_name_spans_in_normalized(*check.names, normalized);
  // The joined pattern holds the forms of all four remaining lists, so one search without a match
  // rules them all out and only the name spans are returned. A match proves nothing yet, because
  // the context tests have not run; it only means that the separate searches are needed.
  if (check.given_names_or_school && !check.given_names_or_school->find(normalized, 0)) {
    return pieces_of(normalized, spans);
  }
  if (check.given_names) {
    add_matches(
        *check.given_names, normalized,
        [&](std::size_t start, std::size_t end) {
          const std::string given = fold_normalized_key(normalized.substr(start, end - start));
          return word_start_ok(normalized, start) && given_name_end_ok(normalized, end, given);
        },
        spans);
  }
  // The title is part of the test because a teacher's given name alone may be an ordinary word;
  // the hit route uses the same condition.
  if (check.teacher_given_names) {
    add_matches(
        *check.teacher_given_names, normalized,
        [&](std::size_t start, std::size_t end) {
          return word_start_ok(normalized, start) && teacher_title_follows(normalized, end);
        },
        spans);
  }
  if (check.school) {
    add_matches(
        *check.school, normalized,
        [&](std::size_t start, std::size_t end) { return school_match_ok(normalized, start, end); },
        spans);
  }
  // Runs after the other lists for the same reason as in left_over_in_hits: the test needs their
  // spans.
  if (check.school_part) {
    add_matches(
        *check.school_part, normalized,
        [&](std::size_t start, std::size_t end) {
          // Inside a school form already found it is that form's piece.
          const bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
            return span.first <= start && end <= span.second;
          });
          return !inside && school_part_match_ok(normalized, start, end);
        },
        spans);
  }
  return pieces_of(normalized, std::move(spans));
}

}  // namespace mireudam::deid
