// Term matchers: many terms compiled into one case-insensitive alternation, longest term first,
// and the search for names in the folded copy of a text (the left-over check that refuses to let
// a masked text go out while a name is still in it). A NameMatcher is immutable once built; const
// calls may run concurrently. Everything else here is a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deid/mask_error.h"
#include "util/result.h"

namespace re2 {
class RE2;
}

namespace mireudam::deid {

// One compiled alternation. Copies share the compiled form (searches on it are const).
class NameMatcher {
 public:
  explicit NameMatcher(std::shared_ptr<const re2::RE2> regex);
  NameMatcher(const NameMatcher&);
  NameMatcher& operator=(const NameMatcher&);
  NameMatcher(NameMatcher&&) noexcept;
  NameMatcher& operator=(NameMatcher&&) noexcept;
  ~NameMatcher();

  // The leftmost match at or after byte `from` of `text` as [start, end), alternatives joined
  // earlier winning at the same start; none when there is no further match.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text,
                                                          std::size_t from) const;
  const re2::RE2& regex() const { return *regex_; }

 private:
  std::shared_ptr<const re2::RE2> regex_;
};

struct WeightedPattern {
  std::uint64_t weight = 0;  // callers give the character count of the folded term
  std::string pattern;       // an escaped fragment
};

// Sorts by weight (descending) then pattern bytes, drops adjacent equal patterns, joins them with
// "|" and compiles case-insensitively. The last few alternations compiled are kept, so a roster
// masked again (every call of a class) reuses its matchers instead of compiling them anew. No entry
// gives no matcher (not an error). A pattern that cannot be compiled within the size limits gives
// the rule error "이름 가리기 규칙(N개 항목)을 만들 수 없어 보내지 않았습니다." with N the number
// of patterns joined; the engine's text is dropped.
Result<std::optional<NameMatcher>, MaskError> name_regex_alternation(
    std::vector<WeightedPattern> patterns);

namespace detail {
// The same with an explicit memory budget for the engine (tests of the limit path).
Result<std::optional<NameMatcher>, MaskError> name_regex_alternation(
    std::vector<WeightedPattern> patterns, std::int64_t memory_budget);
}  // namespace detail

// For each name in order, skipped when its fold is empty: (characters of the folded form,
// separated_term_pattern of the folded form).
std::vector<WeightedPattern> folded_term_patterns(const std::vector<std::string>& names);

// For each term in order, skipped when its fold is empty: (characters of the folded form, the
// folded form escaped literally). The name matcher and the work-folder path check use it.
std::vector<WeightedPattern> fold_path_terms(const std::vector<std::string>& terms);

// A matcher of the folded names, escaped literally (no separator tolerance: it runs on folded
// text). Names that fold to nothing are left out; none left gives no matcher.
Result<std::optional<NameMatcher>, MaskError> build_name_matcher(
    const std::vector<std::string>& names);

// The spans, as byte offsets into normalize_for_masking(text), where `matcher` (built over folded
// names) matches the folded copy of `text`. A span that holds white space is taken only when the
// character before it is not a letter.
std::vector<std::pair<std::size_t, std::size_t>> find_name_spans(const NameMatcher& matcher,
                                                                 std::string_view text);
// The same for a text that is already normalize_for_masking's output (spared a second pass).
std::vector<std::pair<std::size_t, std::size_t>> find_name_spans_in_normalized(
    const NameMatcher& matcher, std::string_view normalized);

// The pieces of normalize_for_masking(text) where one of `names` is still found, each occurrence
// once, in text order; a matcher that cannot be built gives its rule error.
Result<std::vector<std::string>, MaskError> find_unmasked_names(
    std::string_view text, const std::vector<std::string>& names);
// The same with a matcher already built (none finds nothing).
std::vector<std::string> find_unmasked_names(std::string_view text,
                                             const std::optional<NameMatcher>& matcher);

}  // namespace mireudam::deid
