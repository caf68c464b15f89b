/*
 * Cleans lists of texts and ids while keeping the order of first occurrences; clean_text_list
 * trims and then hands over to drop_repeated.
 */
#include "domain/text_lists.h"

#include <unordered_set>

#include "text/utf8.h"

namespace mireudam::domain {

std::vector<std::string> clean_text_list(const std::vector<std::string>& texts) {
  std::vector<std::string> trimmed;
  trimmed.reserve(texts.size());
  for (const std::string& text : texts) {
    std::string_view kept = text::trim_white_space(text);
    if (!kept.empty()) trimmed.emplace_back(kept);
  }
  // Repetitions must go after trimming: " a", "a" and "" become a single "a", while comparing the
  // untrimmed entries would keep the first two apart.
  return drop_repeated(trimmed);
}

std::vector<std::string> drop_repeated(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  kept.reserve(ids.size());
  std::unordered_set<std::string_view> seen;  // views into `ids`, which outlives the loop
  for (const std::string& id : ids) {
    if (seen.insert(id).second) kept.push_back(id);
  }
  return kept;
}

std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view kept = text::trim_white_space(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

}  // namespace mireudam::domain
