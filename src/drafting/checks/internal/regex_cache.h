// The process-wide cache of compiled check-rule patterns (the AI-tell signals' clichés,
// competency names and forecasts), keyed by pattern text. A pattern is compiled once per process
// with the engine's default options; one that does not compile is remembered as such, matches
// nothing and is never compiled again. Never emptied.
// Thread rule: thread-safe; one mutex covers lookup, compile and insertion; matching on a
// returned expression needs no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace mireudam::ai::checks {

// The compiled pattern, or nothing when it does not compile.
std::shared_ptr<const re2::RE2> cached_regex(const std::string& pattern);

// One match: byte offsets into the searched text.
struct PatternMatch {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The matches of one compiled pattern in `text`: leftmost-first, non-overlapping, left to right.
// After an empty match the search goes on one character later.
std::vector<PatternMatch> find_matches(const re2::RE2& regex, std::string_view text);

// The texts of every match of each pattern, pattern by pattern in list order; patterns that do
// not compile are skipped.
std::vector<std::string> all_matches(std::string_view text,
                                     const std::vector<std::string>& patterns);

}  // namespace mireudam::ai::checks
