#include "deid/name_matcher.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "deid/match_walk.h"
#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/utf8.h"
#include "util/kept_values.h"

namespace mireudam::deid {
namespace {

// The engine splits one budget between the compiled program and its lazily built automata: two
// thirds go to the forward program, whose leftover feeds the automaton cache. 384 MiB gives the
// forward program up to 256 MiB, and the reverse program and the caches what is left (the caches
// grow only as far as a search needs them).
constexpr std::int64_t kMemoryBudget = std::int64_t{384} << 20;

// The alternations compiled last, newest first, by joined text and budget: a class's roster gives
// about seven, and several classes may be worked on in turn.
constexpr std::size_t kKeptAlternations = 24;

util::KeptValues<std::shared_ptr<const re2::RE2>>& kept_alternations() {
  static util::KeptValues<std::shared_ptr<const re2::RE2>> kept(kKeptAlternations);
  return kept;
}

// The budget is part of what was compiled, so it is part of the key.
std::string alternation_key(const std::string& joined, std::int64_t memory_budget) {
  return std::to_string(memory_budget) + ";" + joined;
}

std::vector<std::pair<std::size_t, std::size_t>> spans_in_normalized(const NameMatcher& matcher,
                                                                     std::string_view normalized) {
  const FoldedText folded = fold_normalized(normalized);
  const std::string_view f = folded.folded;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Byte offsets of matches in the folded copy become character indices; matches come in order,
  // so one cursor walks the folded copy once.
  std::size_t cursor_byte = 0;
  std::size_t cursor_char = 0;
  const auto char_index = [&](std::size_t byte) {
    while (cursor_byte < byte) {
      cursor_byte += text::char_length_at(f, cursor_byte);
      ++cursor_char;
    }
    return cursor_char;
  };
  for (std::size_t from = 0; from <= f.size();) {
    const auto match = matcher.find(f, from);
    if (!match) break;
    const auto [match_start, match_end] = *match;
    if (match_end == match_start) {  // terms are never empty; step over all the same
      if (match_start >= f.size()) break;
      from = match_start + text::char_length_at(f, match_start);
      continue;
    }
    const std::size_t first = char_index(match_start);
    const std::size_t last = char_index(match_end) - 1;
    if (last >= folded.offsets.size()) break;
    const auto [start, end] = folded_span(folded, normalized, first, last);
    bool has_space = false;
    for (std::size_t pos = start; pos < end && !has_space;) {
      const text::Utf8Char c = text::decode_utf8_at(normalized, pos);
      has_space = text::is_white_space(c.value);
      pos += c.length;
    }
    if (!has_space || word_start_ok(normalized, start)) spans.emplace_back(start, end);
    from = match_end;
  }
  return spans;
}

}  // namespace

NameMatcher::NameMatcher(std::shared_ptr<const re2::RE2> regex) : regex_(std::move(regex)) {}
NameMatcher::NameMatcher(const NameMatcher&) = default;
NameMatcher& NameMatcher::operator=(const NameMatcher&) = default;
NameMatcher::NameMatcher(NameMatcher&&) noexcept = default;
NameMatcher& NameMatcher::operator=(NameMatcher&&) noexcept = default;
NameMatcher::~NameMatcher() = default;

std::optional<std::pair<std::size_t, std::size_t>> NameMatcher::find(std::string_view text,
                                                                     std::size_t from) const {
  return find_match(*regex_, text, from);
}

namespace detail {

Result<std::optional<NameMatcher>, MaskError> name_regex_alternation(
    std::vector<WeightedPattern> patterns, std::int64_t memory_budget) {
  std::sort(patterns.begin(), patterns.end(), [](const auto& a, const auto& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.pattern < b.pattern;
  });
  patterns.erase(std::unique(patterns.begin(), patterns.end(),
                             [](const auto& a, const auto& b) { return a.pattern == b.pattern; }),
                 patterns.end());
  if (patterns.empty()) return std::optional<NameMatcher>();

  std::size_t length = patterns.size();
  for (const WeightedPattern& p : patterns) length += p.pattern.size();
  std::string joined;
  joined.reserve(length);
  for (const WeightedPattern& p : patterns) {
    if (!joined.empty()) joined.push_back('|');
    joined.append(p.pattern);
  }

  std::string key = alternation_key(joined, memory_budget);
  if (auto kept = kept_alternations().find(key)) {
    return std::optional<NameMatcher>(NameMatcher(std::move(*kept)));
  }
  re2::RE2::Options options;
  options.set_case_sensitive(false);
  options.set_never_capture(true);
  options.set_max_mem(memory_budget);
  options.set_log_errors(false);  // the engine's message would quote the names
  auto regex = std::make_shared<const re2::RE2>(joined, options);
  if (!regex->ok()) {
    return fail(MaskError::rule(fmt::format(
        "이름 가리기 규칙({}개 항목)을 만들 수 없어 보내지 않았습니다.", patterns.size())));
  }
  kept_alternations().keep(std::move(key), regex);
  return std::optional<NameMatcher>(NameMatcher(std::move(regex)));
}

}  // namespace detail

Result<std::optional<NameMatcher>, MaskError> name_regex_alternation(
    std::vector<WeightedPattern> patterns) {
  return detail::name_regex_alternation(std::move(patterns), kMemoryBudget);
}

std::vector<WeightedPattern> folded_term_patterns(const std::vector<std::string>& names) {
  std::vector<WeightedPattern> patterns;
  for (const std::string& name : names) {
    const FoldedText folded = fold_for_match(name);
    if (folded.folded.empty()) continue;
    patterns.push_back({folded.offsets.size(), separated_term_pattern(folded.folded)});
  }
  return patterns;
}

std::vector<WeightedPattern> fold_path_terms(const std::vector<std::string>& terms) {
  std::vector<WeightedPattern> patterns;
  for (const std::string& term : terms) {
    const FoldedText folded = fold_for_match(term);
    if (folded.folded.empty()) continue;
    patterns.push_back({folded.offsets.size(), escape_term(folded.folded)});
  }
  return patterns;
}

Result<std::optional<NameMatcher>, MaskError> build_name_matcher(
    const std::vector<std::string>& names) {
  return name_regex_alternation(fold_path_terms(names));
}

std::vector<std::pair<std::size_t, std::size_t>> find_name_spans(const NameMatcher& matcher,
                                                                 std::string_view text) {
  return spans_in_normalized(matcher, normalize_for_masking(text));
}

std::vector<std::pair<std::size_t, std::size_t>> find_name_spans_in_normalized(
    const NameMatcher& matcher, std::string_view normalized) {
  return spans_in_normalized(matcher, normalized);
}

std::vector<std::string> find_unmasked_names(std::string_view text,
                                             const std::optional<NameMatcher>& matcher) {
  if (!matcher) return {};
  const std::string normalized = normalize_for_masking(text);
  std::vector<std::string> pieces;
  for (const auto& [start, end] : spans_in_normalized(*matcher, normalized)) {
    pieces.push_back(normalized.substr(start, end - start));
  }
  return pieces;
}

Result<std::vector<std::string>, MaskError> find_unmasked_names(
    std::string_view text, const std::vector<std::string>& names) {
  auto matcher = build_name_matcher(names);
  if (!matcher) return fail(std::move(matcher).error());
  return find_unmasked_names(text, *matcher);
}

}  // namespace mireudam::deid
