#include "lint/lint_engine.h"

#include <algorithm>
#include <limits>

#include "lint/settings_rules.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::lint {
namespace {

// One rule of the chain: the catalog rules in set order, then "school-name", then "extra-term".
struct ChainedRule {
  const LintRule* rule = nullptr;
  const LintPattern* regex = nullptr;
  const std::vector<LintPattern>* exceptions = nullptr;  // null: none
  const std::vector<std::string>* allow = nullptr;       // null: none
  std::size_t order = 0;
  const LintPattern* run_split = nullptr;  // null: none
};

// An accepted hit before ordering: byte offsets into the normalised text.
struct LintCandidate {
  std::size_t start = 0;
  std::size_t end = 0;
  const ChainedRule* rule = nullptr;
  LintSeverity severity = LintSeverity::kError;  // effective
};

constexpr std::u32string_view kParticles = U"이가은는을를의에와과로으도만까부처보께랑";
constexpr std::u32string_view kClosingAfterEnding = U"'\"\u2019\u201D\u300D\u300F";

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text with CR LF, CR, U+2028 and U+2029 each turned into LF and invalid UTF-8 into U+FFFD.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (c.value == U'\r') {
      out.push_back('\n');
      pos += (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c.value == U'\u2028' || c.value == U'\u2029') {
      out.push_back('\n');
    } else if (c.valid) {
      out.append(text.substr(pos, c.length));
    } else {
      text::append_utf8(out, text::kReplacementCharacter);
    }
    pos += c.length;
  }
  return out;
}

// The position after the code point at `pos` (pos + 1 at the end of the text).
std::size_t next_position(std::string_view text, std::size_t pos) {
  return pos < text.size() ? pos + text::decode_utf8_at(text, pos).length : pos + 1;
}

std::vector<Span> exception_spans(const std::vector<LintPattern>& exceptions,
                                  std::string_view text) {
  std::vector<Span> spans;
  for (const LintPattern& exception : exceptions) {
    for (std::size_t p = 0; p <= text.size();) {
      const auto match = exception.find(text, p);
      if (!match) break;
      if (match->whole.empty()) {
        p = next_position(text, match->whole.start);
      } else {
        spans.push_back(match->whole);
        p = match->whole.end;
      }
    }
  }
  return spans;
}

bool word_boundaries_ok(std::string_view text, Span span) {
  if (span.start > 0 && is_ascii_alnum(text[span.start - 1])) return false;
  return span.end >= text.size() || !is_ascii_alnum(text[span.end]);
}

// No syllable may precede a school name, and only a particle may follow it.
bool school_name_boundaries_ok(std::string_view text, Span span) {
  if (span.start > 0 && text::is_hangul_syllable(text::char_before(text, span.start).value)) {
    return false;
  }
  if (span.end >= text.size()) return true;
  const char32_t after = text::decode_utf8_at(text, span.end).value;
  return !text::is_hangul_syllable(after) || kParticles.find(after) != std::u32string_view::npos;
}

// Whether the character changes the quote count of its line (a line end starts it anew).
bool counts_for_quotes(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U'\u300C':
    case U'\u300E':
    case U'\u201C':
    case U'\u2018':
    case U'\u300D':
    case U'\u300F':
    case U'\u201D':
    case U'\u2019':
    case U'\n':
      return true;
    default:
      return false;
  }
}

// Whether a span starting at a position stands inside quotes: counted from the start of its line,
// an odd number of " or of ', or an open 「 『 “ ‘ bracket. Asked for ascending positions, it
// counts on from the last one, so one search over a text reads each line once.
class QuoteCount {
 public:
  explicit QuoteCount(std::string_view text) : text_(text) {}

  bool inside_at(std::size_t start) {
    if (start < pos_) *this = QuoteCount(text_);
    while (pos_ < start) {
      const text::Utf8Char c = text::decode_utf8_at(text_, pos_);
      count(c.value);
      pos_ += c.length;
    }
    return double_quotes_ % 2 == 1 || apostrophes_ % 2 == 1 || depth_ > 0;
  }

 private:
  void count(char32_t c) {
    switch (c) {
      case U'\n':
        double_quotes_ = apostrophes_ = depth_ = 0;
        break;
      case U'"':
        ++double_quotes_;
        break;
      case U'\'':
        ++apostrophes_;
        break;
      case U'\u300C':
      case U'\u300E':
      case U'\u201C':
      case U'\u2018':
        ++depth_;
        break;
      case U'\u300D':
      case U'\u300F':
      case U'\u201D':
      case U'\u2019':
        if (depth_ > 0) --depth_;
        break;
      default:
        break;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t double_quotes_ = 0;
  std::size_t apostrophes_ = 0;
  std::size_t depth_ = 0;
};

// A sentence that does not end in a nominal form (-함, -음, -임, -됨, 삶 …) and is not quoted.
bool not_nominal_ending(std::string_view text, Span span, QuoteCount& quotes) {
  char32_t last_syllable = 0;
  for (std::size_t pos = span.start; pos < span.end;) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_hangul_syllable(c.value)) last_syllable = c.value;
    pos += c.length;
  }
  if (last_syllable == 0) return false;
  const int final_consonant = text::final_consonant_index(last_syllable);
  if (final_consonant == text::kFinalMieum || final_consonant == text::kFinalRieulMieum) {
    return false;
  }
  if (quotes.inside_at(span.start)) return false;
  if (span.end >= text.size()) return true;
  const char32_t after = text::decode_utf8_at(text, span.end).value;
  return kClosingAfterEnding.find(after) == std::u32string_view::npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The word, school-name, allow and filter tests, in that order; the exception test follows
// separately so that exception spans are only scanned for rules that have a candidate.
bool span_tests_pass(const ChainedRule& chained, std::string_view text, Span span,
                     QuoteCount& quotes) {
  const LintRule& rule = *chained.rule;
  if (rule.word.value_or(false) && !word_boundaries_ok(text, span)) return false;
  if (rule.id == kSchoolNameRuleId && !school_name_boundaries_ok(text, span)) return false;
  if (chained.allow != nullptr && !chained.allow->empty()) {
    const std::string_view matched = text.substr(span.start, span.end - span.start);
    const std::string compared =
        rule.ignore_case.value_or(false) ? ascii_lower(matched) : std::string(matched);
    if (std::find(chained.allow->begin(), chained.allow->end(), compared) != chained.allow->end()) {
      return false;
    }
  }
  return rule.filter != LintFilter::kNotNominalEnding || not_nominal_ending(text, span, quotes);
}

// Where to search again after the hit `whole` (whose "[class]+" run ends at `run_end`) was
// refused: every later start inside the run gives a hit with the same end, so when the filter
// refused this one and no quote stands between its start and its last syllable, each of those
// is refused alike and the search goes on at the end of the run. Otherwise one character on.
std::size_t retry_after_refused_run(const ChainedRule& chained, std::string_view text, Span whole,
                                    std::size_t run_end, QuoteCount& quotes) {
  const std::size_t next = next_position(text, whole.start);
  if (run_end <= next || chained.rule->filter != LintFilter::kNotNominalEnding ||
      not_nominal_ending(text, whole, quotes)) {
    return next;
  }
  std::size_t last_syllable_end = whole.start;
  for (std::size_t pos = whole.start; pos < whole.end;) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    pos += c.length;
    if (text::is_hangul_syllable(c.value)) last_syllable_end = pos;
  }
  const std::size_t quote_free_until = std::min(last_syllable_end, run_end);
  for (std::size_t pos = whole.start; pos < quote_free_until;) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (counts_for_quotes(c.value)) return next;
    pos += c.length;
  }
  return run_end;
}

bool overlaps_any(Span span, const std::vector<Span>& exceptions) {
  return std::any_of(exceptions.begin(), exceptions.end(),
                     [&](const Span& x) { return x.start < span.end && span.start < x.end; });
}

bool applies_to_section(const LintRule& rule, std::string_view section_key) {
  if (!rule.sections) return true;
  return std::find(rule.sections->begin(), rule.sections->end(), section_key) !=
         rule.sections->end();
}

LintSeverity effective_severity(const LintRule& rule, const std::optional<std::string>& subject) {
  if (!rule.subjects_allowed || !subject) return rule.severity;
  const std::string compact_subject = text::strip_spaces(*subject);
  for (const std::string& entry : *rule.subjects_allowed) {
    const std::string compact = text::strip_spaces(entry);
    if (!compact.empty() && compact_subject.starts_with(compact)) return LintSeverity::kWarn;
  }
  return rule.severity;
}

void find_rule_hits(const ChainedRule& chained, std::string_view text,
                    const std::optional<std::string>& subject, std::vector<LintCandidate>& out) {
  std::optional<std::vector<Span>> exceptions;  // scanned when first needed
  const auto vetoed = [&](Span span) {
    if (chained.exceptions == nullptr || chained.exceptions->empty()) return false;
    if (!exceptions) exceptions = exception_spans(*chained.exceptions, text);
    return overlaps_any(span, *exceptions);
  };
  QuoteCount quotes(text);
  const LintSeverity severity = effective_severity(*chained.rule, subject);
  if (chained.run_split != nullptr) {
    for (std::size_t p = 0; p <= text.size();) {
      const auto match = chained.run_split->find(text, p, 1);
      if (!match) break;
      const Span whole = match->whole;
      if (!whole.empty() && span_tests_pass(chained, text, whole, quotes) && !vetoed(whole)) {
        out.push_back(LintCandidate{whole.start, whole.end, &chained, severity});
        p = whole.end;
      } else {
        p = retry_after_refused_run(chained, text, whole, match->group->end, quotes);
      }
    }
    return;
  }
  const std::size_t group = chained.rule->group.value_or(0);
  for (std::size_t p = 0; p <= text.size();) {
    const auto match = chained.regex->find(text, p, group);
    if (!match) break;
    const Span whole = match->whole;
    const std::optional<Span> reported = group > 0 ? match->group : whole;
    if (!whole.empty() && reported && !reported->empty() &&
        span_tests_pass(chained, text, *reported, quotes) && !vetoed(*reported)) {
      out.push_back(LintCandidate{reported->start, reported->end, &chained, severity});
      p = whole.end;
    } else {
      p = next_position(text, whole.start);
    }
  }
}

int rank(LintSeverity severity) { return severity == LintSeverity::kError ? 0 : 1; }

// Removes every candidate that lies inside another one (start at or before, end at or after)
// that is stronger: an error beats a warning, and at equal severity the earlier rule wins.
// Candidates come sorted by start; each is compared with all others, removed ones included.
std::vector<LintCandidate> drop_nested_matches(const std::vector<LintCandidate>& sorted,
                                               std::size_t chain_size) {
  // Strength key: smaller is stronger. The furthest end seen so far per key, over the
  // candidates that start at or before the one being tested.
  const auto key = [&](const LintCandidate& c) {
    return static_cast<std::size_t>(rank(c.severity)) * chain_size + c.rule->order;
  };
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> furthest_end(2 * chain_size, kNone);
  std::vector<LintCandidate> kept;
  for (std::size_t first = 0; first < sorted.size();) {
    std::size_t last = first;
    while (last < sorted.size() && sorted[last].start == sorted[first].start) {
      std::size_t& end = furthest_end[key(sorted[last])];
      if (end == kNone || sorted[last].end > end) end = sorted[last].end;
      ++last;
    }
    for (std::size_t k = first; k < last; ++k) {
      const LintCandidate& c = sorted[k];
      bool nested = false;
      for (std::size_t stronger = 0; stronger < key(c) && !nested; ++stronger) {
        nested = furthest_end[stronger] != kNone && furthest_end[stronger] >= c.end;
      }
      if (!nested) kept.push_back(c);
    }
    first = last;
  }
  return kept;
}

std::uint32_t to_u32(std::size_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Code point index of every byte offset that starts a character (and of the end), in one pass.
std::vector<std::uint32_t> code_point_offsets(std::string_view text) {
  std::vector<std::uint32_t> index(text.size() + 1, 0);
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = text::decode_utf8_at(text, pos).length;
    for (std::size_t k = 0; k < length; ++k) index[pos + k] = to_u32(count);
    pos += length;
    ++count;
  }
  index[text.size()] = to_u32(count);
  return index;
}

std::string default_message(const LintRule& rule, LintSeverity severity) {
  return rule.category + (severity == LintSeverity::kError
                              ? ": 학교생활기록부에 쓸 수 없는 표현입니다."
                              : ": 고치기를 권합니다.");
}

LintIssue to_issue(const LintCandidate& c, std::string_view text,
                   const std::vector<std::uint32_t>& offsets) {
  const LintRule& rule = *c.rule->rule;
  LintIssue issue;
  issue.rule_id = rule.id;
  issue.category = rule.category;
  issue.severity = c.severity;
  issue.start = offsets[c.start];
  issue.end = offsets[c.end];
  issue.matched = std::string(text.substr(c.start, c.end - c.start));
  issue.message = rule.note ? *rule.note : default_message(rule, c.severity);
  issue.replacement = rule.replacement;
  issue.source = rule.source;
  return issue;
}

// The catalog rules in set order, then the settings rules that are present; `order` counts over
// all of them, whether or not a rule applies to the section.
std::vector<ChainedRule> chain_rules(const CompiledLintRuleSet& rules,
                                     const std::optional<TermRule>& school,
                                     const std::optional<TermRule>& extra) {
  std::vector<ChainedRule> chain;
  chain.reserve(rules.compiled.size() + 2);
  for (const CompiledLintRule& compiled : rules.compiled) {
    chain.push_back(ChainedRule{&compiled.rule, &compiled.regex, &compiled.exceptions,
                                &compiled.allow, chain.size(),
                                compiled.run_split ? &*compiled.run_split : nullptr});
  }
  for (const std::optional<TermRule>* term : {&school, &extra}) {
    if (*term) {
      chain.push_back(ChainedRule{&(*term)->rule, &(*term)->regex, nullptr, nullptr, chain.size()});
    }
  }
  return chain;
}

// Per chained rule, whether it may match the text: catalog rules that the screen rules out are
// passed over without a search.
std::vector<bool> rules_to_search(const CompiledLintRuleSet& rules, std::size_t chain_size,
                                  std::string_view text) {
  std::vector<bool> may_match(chain_size, true);
  if (!rules.screen) return may_match;
  if (auto matching = rules.screen->matching(text)) {
    std::fill(may_match.begin(), may_match.begin() + rules.compiled.size(), false);
    for (std::size_t index : *matching) may_match[index] = true;
  }
  return may_match;
}

}  // namespace

std::vector<LintIssue> lint_text(std::string_view text, std::string_view section_key,
                                 const CompiledLintRuleSet& rules, const LintContext& context) {
  if (text.empty()) return {};
  const std::string normalized = normalize_line_ends(text);
  const std::optional<TermRule> school =
      build_term_rule(TermRuleKind::kSchoolName, context.school_terms);
  const std::optional<TermRule> extra =
      build_term_rule(TermRuleKind::kExtraTerm, context.extra_terms);
  const std::vector<ChainedRule> chain = chain_rules(rules, school, extra);
  const std::vector<bool> may_match = rules_to_search(rules, chain.size(), normalized);

  std::vector<LintCandidate> candidates;
  for (const ChainedRule& chained : chain) {
    if (may_match[chained.order] && applies_to_section(*chained.rule, section_key)) {
      find_rule_hits(chained, normalized, context.subject, candidates);
    }
  }
  if (candidates.empty()) return {};
  std::sort(candidates.begin(), candidates.end(),
            [](const LintCandidate& a, const LintCandidate& b) {
              if (a.start != b.start) return a.start < b.start;
              if (a.end != b.end) return a.end < b.end;
              return a.rule->order < b.rule->order;
            });

  const std::vector<std::uint32_t> offsets = code_point_offsets(normalized);
  std::vector<LintIssue> issues;
  for (const LintCandidate& c : drop_nested_matches(candidates, chain.size())) {
    issues.push_back(to_issue(c, normalized, offsets));
  }
  return issues;
}

bool may_report_rule(std::string_view text, std::string_view rule_id,
                     const CompiledLintRuleSet& rules) {
  if (text.empty()) return false;
  if (rule_id == kSchoolNameRuleId || rule_id == kExtraTermRuleId) return true;
  // Every hit the lint accepts is a match of the rule's pattern in the normalised text, and a
  // search from the start finds a match wherever one exists.
  const std::string normalized = normalize_line_ends(text);
  return std::any_of(rules.compiled.begin(), rules.compiled.end(),
                     [&](const CompiledLintRule& compiled) {
                       return compiled.rule.id == rule_id && compiled.regex.find(normalized, 0);
                     });
}

}  // namespace mireudam::lint
