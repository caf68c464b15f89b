/*
 * Chooses one version to drop per call and changes nothing itself; prune_versions erases the
 * choice and asks again with a fresh view, since positions shift after each erase.
 */
#include "domain/draft_history.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace mireudam::domain {

std::size_t next_pruned_version(std::span<const VersionText> versions,
                                std::span<const std::string> protected_ids) {
  const std::size_t count = versions.size();
  if (count <= kDraftVersionsKept) return count;
  std::unordered_map<std::string_view, std::size_t> first_position;
  // try_emplace keeps the first index for a text, so texts A, B, A map A to 0 and the version at 2
  // counts as the repeat. A protected first copy still counts.
  for (std::size_t i = 0; i < count; ++i) first_position.try_emplace(*versions[i].text, i);
  auto is_protected = [&](std::size_t i) {
    return std::find(protected_ids.begin(), protected_ids.end(), *versions[i].id) !=
           protected_ids.end();
  };
  std::size_t first_candidate = count;
  // Adding to i avoids subtracting from an unsigned count; with 51 versions i runs from 0 to 48.
  for (std::size_t i = 0; i + 2 < count; ++i) {  // never the two newest
    if (is_protected(i)) continue;
    if (first_position.at(*versions[i].text) < i) return i;
    if (first_candidate == count) first_candidate = i;
  }
  return first_candidate;
}

}  // namespace mireudam::domain
