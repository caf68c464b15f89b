// The secret of each window: a random 256-bit token per window label ("main", "memo"), made when
// the bridge starts and handed to the window's page in its address fragment. A request names its
// window only through its token, so one window's page cannot act as the other.
// Immutable after construction; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::util {
class RandomSource;
}

namespace mireudam::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMemoWindow = "memo";

class WindowTokens {
 public:
  // One fresh token (64 lower-case hex digits) for each label.
  WindowTokens(util::RandomSource& random, const std::vector<std::string_view>& labels);

  // The label whose token equals `token`; none for any other text. Compares in constant time.
  std::optional<std::string_view> window_of(std::string_view token) const;
  // The token of `label`; empty for an unknown label.
  const std::string& token_of(std::string_view label) const;

  struct Entry {
    std::string label;
    std::string token;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Fixed after construction
  std::vector<Entry> entries_;
};

}  // namespace mireudam::shell
