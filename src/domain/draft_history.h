// The version history of a draft is kept at 50 versions. When it grows past that, the oldest
// version that repeats the text of an older one goes first (a repeat adds nothing to what the
// teacher can restore), else the oldest version; the two newest versions and the protected ones
// never go. Pure; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace mireudam::domain {

inline constexpr std::size_t kDraftVersionsKept = 50;

// What the pruning looks at of one version.
struct VersionText {
  const std::string* id;
  const std::string* text;
};

// The position of the version to remove next from `versions` (oldest first), or the size of the
// list when none may go (the list is not over the limit, or every candidate is protected).
std::size_t next_pruned_version(std::span<const VersionText> versions,
                                std::span<const std::string> protected_ids);

// Removes versions from `versions` (any type with `id` and `text` texts) until at most 50 remain
// or nothing more may go. Texts and ids compare byte for byte.
template <class Version>
void prune_versions(std::vector<Version>& versions, std::span<const std::string> protected_ids) {
  for (;;) {
    std::vector<VersionText> view;
    view.reserve(versions.size());
    for (const auto& version : versions) view.push_back({&version.id, &version.text});
    const std::size_t victim = next_pruned_version(view, protected_ids);
    if (victim >= versions.size()) return;
    versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(victim));
  }
}

}  // namespace mireudam::domain
