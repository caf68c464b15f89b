// A regular expression compiled with the lint options: multi-line (`^` and `$` also match at line
// ends), Unicode, leftmost-first alternation, and case-insensitive on request. Matching takes
// linear time in the text. Immutable once compiled; copies share the compiled form, and any
// number of threads may search one pattern at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace re2 {
class RE2;
}

namespace mireudam::lint {

// Byte offsets [start, end) into the searched text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  bool empty() const { return start == end; }
  bool operator==(const Span&) const = default;
};

struct PatternMatch {
  Span whole;
  // The span of the capture group asked for; none when that group took no part in the match.
  std::optional<Span> group;
};

enum class CaseMode { kSensitive, kInsensitive };

class LintPattern {
 public:
  // Compiles `pattern` (which must be valid UTF-8). Fails with the engine's own description of
  // the problem.
  static Result<LintPattern> compile(std::string_view pattern, CaseMode mode);

  // The number of capturing groups ("(?:…)" groups do not count).
  std::size_t capture_groups() const;
  // Whether the expression matches the empty text.
  bool matches_empty() const;
  // The leftmost-first match that starts at byte `from` or later. The whole text is searched, so
  // `^`, `$` and the characters before `from` keep their meaning. `from` must lie on a character
  // boundary, at most text.size(). With `group` > 0 the match also reports that group's span.
  std::optional<PatternMatch> find(std::string_view text, std::size_t from,
                                   std::size_t group = 0) const;

 private:
  explicit LintPattern(std::shared_ptr<const re2::RE2> regex) : regex_(std::move(regex)) {}

  std::shared_ptr<const re2::RE2> regex_;
};

// Tells, in one pass over a text, which of many patterns (compiled with the lint options) match
// somewhere in it, so that a lint need not search the whole text once per pattern. Immutable;
// copies share the compiled form; any number of threads may use one screen at once.
class PatternScreen {
 public:
  // None when `patterns` is empty or the engine cannot build the combined form.
  static std::optional<PatternScreen> build(
      const std::vector<std::pair<std::string, CaseMode>>& patterns);

  // The indices (ascending) of the patterns that match somewhere in `text`; none when the engine
  // could not decide (out of memory), and every pattern must then be searched.
  std::optional<std::vector<std::size_t>> matching(std::string_view text) const;

 private:
  struct Impl;
  explicit PatternScreen(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<const Impl> impl_;
};

// True when `compiled` holds a pattern that matches the empty text; false when it does not match
// or when the compilation failed (the failure's text is then not used).
bool pattern_matches_empty(const Result<LintPattern>& compiled);

}  // namespace mireudam::lint
