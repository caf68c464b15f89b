/*
 * Finds the matches of many patterns in a text while compiling each distinct pattern text only
 * once. all_matches takes each expression from cached_regex, which fills one shared map under its
 * mutex, and runs find_matches on it after the lock is released. The returned shared pointer keeps
 * the expression alive for its holder.
 */
#include "drafting/checks/internal/regex_cache.h"

#include <re2/re2.h>

#include <map>
#include <mutex>

#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

struct RegexCache {
  std::mutex mu;
  // Guarded by mu. A null entry marks a pattern that does not compile.
  std::map<std::string, std::shared_ptr<const re2::RE2>, std::less<>> compiled;
};

RegexCache& regex_cache() {
  static RegexCache* const cache = new RegexCache();  // lives for the whole process
  return *cache;
}

}  // namespace

std::shared_ptr<const re2::RE2> cached_regex(const std::string& pattern) {
  RegexCache& cache = regex_cache();
  std::lock_guard lock(cache.mu);
  if (auto found = cache.compiled.find(pattern); found != cache.compiled.end()) {
    return found->second;
  }
  re2::RE2::Options options;
  // A pattern that fails to compile is noted as a null entry and not written to the log.
  options.set_log_errors(false);
  auto regex = std::make_shared<const re2::RE2>(pattern, options);
  std::shared_ptr<const re2::RE2> entry = regex->ok() ? std::move(regex) : nullptr;
  cache.compiled.emplace(pattern, entry);
  return entry;
}

std::vector<PatternMatch> find_matches(const re2::RE2& regex, std::string_view text) {
  std::vector<PatternMatch> matches;
  std::size_t pos = 0;
  // The bound includes text.size(), so an empty match at the very end is still found.
  while (pos <= text.size()) {
    re2::StringPiece found;
    // The whole text goes in with a start offset, so anchors and word boundaries see the
    // characters before pos.
    if (!regex.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(),
                     re2::RE2::UNANCHORED, &found, 1)) {
      break;
    }
    const auto start = static_cast<std::size_t>(found.data() - text.data());
    const std::size_t end = start + found.size();
    matches.push_back({start, end});
    if (end > start) {
      pos = end;
    } else if (end < text.size()) {
      // Steps over a whole UTF-8 character, since staying put would find the same empty match
      // forever. With a* on "ba" the matches are 0-0, 1-2 and 2-2.
      pos = end + text::decode_utf8_at(text, end).length;
    } else {
      break;
    }
  }
  return matches;
}

std::vector<std::string> all_matches(std::string_view text,
                                     const std::vector<std::string>& patterns) {
  std::vector<std::string> texts;
  for (const std::string& pattern : patterns) {
    const auto regex = cached_regex(pattern);
    if (!regex) continue;
    for (const PatternMatch& m : find_matches(*regex, text)) {
      texts.emplace_back(text.substr(m.start, m.end - m.start));
    }
  }
  return texts;
}

}  // namespace mireudam::ai::checks
