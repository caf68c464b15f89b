// Semantic versions ("0.9.0", "1.0.0-beta.2+build.7"): parsing and ordering. Major, minor and
// patch numbers come first, then the pre-release part as semantic versioning orders it (a
// version without one is greater); the build part decides only between versions that are
// otherwise equal. Values; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::util {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
  std::vector<std::string> build;        // dot-separated identifiers; empty: none

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// The whole text must be one version: no blanks, no leading "v", no leading zeros in numbers.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace mireudam::util
