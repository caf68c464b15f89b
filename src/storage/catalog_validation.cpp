/*
 * Judges parsed catalogs without changing them. The validators return at the first failure, so a
 * later test may rely on what the earlier ones settled. The interview walk depends on this most: a
 * question is compared with a growing list of questions that have already passed, which is how
 * unique ids and backward references are enforced. check_question returns bare messages, and its
 * caller puts the question id in front of them.
 */
#include "storage/catalog_validation.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "lint/lint_pattern.h"
#include "lint/pattern_subset.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// Text made only of white space counts as blank, so a title of three spaces is refused like an
// empty one.
bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// ---- check rules -------------------------------------------------------------------------------

Result<void> check_ratios(const CheckRules& rules) {
  const std::pair<std::string_view, double> ratios[] = {
      {"thresholds.similar", rules.thresholds.similar},
      {"aiTell.vagueShare", rules.ai_tell.vague_share},
      {"aiTell.uniformCv", rules.ai_tell.uniform_cv},
      {"report.pastReuse", rules.report.past_reuse},
      {"report.meanTarget", rules.report.mean_target},
  };
  for (const auto& [key, value] : ratios) {
    // The range test is negated as a whole because NaN fails both comparisons; written as `value <
    // 0.0 || value > 1.0` it would let NaN through. Both ends, 0 and 1, are accepted.
    if (!(value >= 0.0 && value <= 1.0)) return fail(fmt::format("{}는 0~1이어야 합니다", key));
  }
  return {};
}

// The subset test runs before the compiler, so a construct outside the shared subset is reported
// as such even if it would compile. The last test refuses patterns like `a*`, which find a match
// where there is no text.
Result<void> check_pattern(std::string_view list, const std::string& pattern) {
  auto problem = [&](std::string_view message) {
    return fail(fmt::format("aiTell.{} 「{}」: {}", list, pattern, message));
  };
  if (auto subset = lint::check_regex_subset(pattern); !subset) return problem(subset.error());
  auto compiled = lint::LintPattern::compile(pattern, lint::CaseMode::kSensitive);
  if (!compiled) return problem(compiled.error());
  // A fresh compilation for the empty-text test, as the check engines build their own.
  if (lint::pattern_matches_empty(
          lint::LintPattern::compile(pattern, lint::CaseMode::kSensitive))) {
    return problem("빈 글에도 맞는 패턴입니다");
  }
  return {};
}

// ---- interview questions -----------------------------------------------------------------------

constexpr std::array<std::string_view, 4> kQuestionSections = {"club", "career", "behavior",
                                                               "autonomy"};

// The comparison is exact, with no trimming or case folding: "Club" is not a known section.
bool is_question_section(std::string_view key) {
  return std::find(kQuestionSections.begin(), kQuestionSections.end(), key) !=
         kQuestionSections.end();
}

bool is_id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The length is counted in bytes, which equals characters here because is_id_character admits
// ASCII only. An id of 64 characters passes and one of 65 does not.
bool is_question_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_id_character);
}

// The checks of one question after its id, each without the "질문 {id}: " prefix.
Result<void> check_question(const InterviewQuestion& question,
                            const std::vector<const InterviewQuestion*>& earlier) {
  using Kind = InterviewKind;
  const Kind kind = question.kind;
  // `earlier` must not hold the question itself, or its own id would count as taken.
  // validate_interview_set appends it only after this check.
  const bool taken = std::any_of(earlier.begin(), earlier.end(),
                                 [&](const InterviewQuestion* q) { return q->id == question.id; });
  if (taken) return fail("id가 겹칩니다.");
  if (is_blank(question.title)) return fail("title이 비어 있습니다.");
  if ((kind == Kind::kCards || kind == Kind::kAttach) && question.required) {
    return fail("cards·attach 질문은 required일 수 없습니다(메모를 따로 만들지 않음).");
  }
  // An empty section means that none is set and passes. The keys of a note mapping get no such
  // exemption below: an empty key there is refused.
  if (!question.section.empty() && !is_question_section(question.section)) {
    return fail("알 수 없는 항목입니다: " + question.section);
  }
  if (question.note_mapping) {
    for (const std::string& key : question.note_mapping->section_keys) {
      if (!is_question_section(key))
        return fail("noteMapping.sectionKeys에 알 수 없는 항목: " + key);
    }
  }
  if ((kind == Kind::kCards || kind == Kind::kRole || kind == Kind::kConcern) &&
      !question.options) {
    return fail("options가 필요합니다.");
  }
  if (question.repeat_for) {
    // Looking only among earlier questions rules out a reference to the question itself or to a
    // later one. The kind must match too, so naming an earlier question that is not a cards
    // question fails as well.
    const bool names_earlier_cards =
        std::any_of(earlier.begin(), earlier.end(), [&](const InterviewQuestion* q) {
          return q->id == *question.repeat_for && q->kind == Kind::kCards;
        });
    if (!names_earlier_cards) return fail("repeatFor는 앞에 나온 cards 질문의 id여야 합니다.");
  }
  if (kind == Kind::kAttach && !(question.note_mapping && question.note_mapping->field)) {
    return fail("attach에는 noteMapping.field가 필요합니다.");
  }
  // Attach is left out because the test above has already demanded its mapping, together with a
  // field. Cards questions alone may go without a mapping.
  if (kind != Kind::kCards && kind != Kind::kAttach && !question.note_mapping) {
    return fail("noteMapping이 필요합니다.");
  }
  return {};
}

// Characters a debugging aid shows as they are: everything but controls, format characters,
// surrogates, private-use and unassigned code points, line and paragraph separators, and space
// separators other than the plain space; combining characters are escaped as well.
bool shows_as_is(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(point, UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(point)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      // The no-break space U+00A0 is in this category too and is escaped, so it cannot be mistaken
      // for a plain space in a message.
      return c == U' ';
    default:
      return true;
  }
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    switch (c.value) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      default:
        if (shows_as_is(c.value)) {
          text::append_utf8(out, c.value);
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
        }
    }
    // Steps over the bytes the decoded character took; a step of one would land inside multi-byte
    // characters.
    pos += c.length;
  }
  out += '"';
  return out;
}

Result<void> validate_check_rules(const CheckRules& rules) {
  if (auto ratios = check_ratios(rules); !ratios) return ratios;
  if (rules.thresholds.low_individuality > 100 || rules.ai_tell.warn_at > 100) {
    return fail("점수 기준은 0~100이어야 합니다");
  }
  const AiTellWeights& w = rules.ai_tell.weights;
  // Widening the first operand makes the additions run in 64 bits: 4294967295 + 2 gives
  // 4294967297, where 32 bits would wrap to 1 and pass the test below.
  const std::uint64_t sum =
      std::uint64_t{w.adjective} + w.cliche + w.competency + w.speculation + w.vague + w.uniform;
  // Single weights may be zero, but not all six together.
  if (sum < 1 || sum > 100) {
    return fail(fmt::format("aiTell.weights의 합은 1~100이어야 합니다(지금 {})", sum));
  }
  // Negated for the same reason as the ratios: NaN is refused. There is no upper limit, as this is
  // a count and not a share.
  if (!(rules.ai_tell.adjectives_per_500 >= 0.0)) {
    return fail("aiTell.adjectivesPer500은 0 이상이어야 합니다");
  }
  if (rules.trait_label_only.labels.empty() || rules.trait_label_only.endings.empty()) {
    return fail("traitLabelOnly의 labels·endings가 비어 있습니다");
  }
  if (rules.report.phrase_min_students < 2) {
    return fail("report.phraseMinStudents는 2 이상이어야 합니다");
  }
  const std::pair<std::string_view, const std::vector<std::string>*> lists[] = {
      {"cliches", &rules.ai_tell.cliches},
      {"competency", &rules.ai_tell.competency},
      {"speculation", &rules.ai_tell.speculation},
  };
  // An empty list passes, since there is no pattern to refuse. The list name travels along so that
  // the message can say where the pattern stands.
  for (const auto& [list, patterns] : lists) {
    for (const std::string& pattern : *patterns) {
      if (auto checked = check_pattern(list, pattern); !checked) return checked;
    }
  }
  return {};
}

Result<void> validate_taxonomy(const Taxonomy& taxonomy) {
  if (taxonomy.traits.empty()) return fail("traits가 비어 있습니다.");
  // The set holds views into the catalog's own strings, which stay put for the length of the call.
  std::set<std::string_view> trait_codes;
  for (const TraitDef& trait : taxonomy.traits) {
    // Blank codes are caught before the uniqueness test, so two empty codes are reported as blank
    // and not as duplicates.
    if (is_blank(trait.code) || is_blank(trait.label)) {
      return fail("traits에 code나 label이 빈 항목이 있습니다.");
    }
    if (!trait_codes.insert(trait.code).second)
      return fail("traits의 code가 겹칩니다: " + trait.code);
  }
  std::set<std::string_view> concern_codes;
  // Concern kinds may be absent altogether; only a repeated code is refused.
  for (const CodeLabel& kind : taxonomy.concern_kinds) {
    if (!concern_codes.insert(kind.code).second) {
      return fail("concernKinds의 code가 겹칩니다: " + kind.code);
    }
  }
  if (taxonomy.roles.empty() || taxonomy.career_sources.empty()) {
    return fail("roles·careerSources가 비어 있습니다.");
  }
  return {};
}

Result<void> validate_interview_set(const InterviewSet& set) {
  if (set.questions.empty()) return fail("질문이 없습니다.");
  const auto repeated = std::count_if(set.questions.begin(), set.questions.end(),
                                      [](const InterviewQuestion& q) { return q.repeat_for; });
  if (repeated > 1) return fail("repeatFor는 질문 하나에만 쓸 수 있습니다.");
  // Pointers into `set.questions`, valid because the set is not modified during the walk.
  std::vector<const InterviewQuestion*> earlier;
  for (const InterviewQuestion& question : set.questions) {
    // The id comes first because later messages print it unquoted. A refused id may hold anything,
    // so it is shown through quoted_literal.
    if (!is_question_id(question.id)) {
      return fail("질문 id는 영문·숫자·_·- 로만 씁니다: " + quoted_literal(question.id));
    }
    if (auto checked = check_question(question, earlier); !checked) {
      return fail(fmt::format("질문 {}: {}", question.id, checked.error()));
    }
    earlier.push_back(&question);
  }
  return {};
}

}  // namespace mireudam::storage
