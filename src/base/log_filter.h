// The log filter: which events reach the log, by level and target. A filter is written as
// directives separated by commas, each a level alone ("warn", the level for every target) or a
// target, "=" and a level ("mireudam::storage=debug"). A target directive covers every target
// that begins with it; when several cover a target, the longest wins, so
// "warn,mireudam=info" lets the program's own information lines through and only the warnings
// and errors of everything else. Level words: error, warn, info, debug, trace and off, in any
// letter case. Immutable after parsing; const calls may run concurrently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace mireudam::log {

inline constexpr std::string_view kDefaultFilter = "warn,mireudam=info,frontend=info";

class Filter {
 public:
  // The filter written in `text`, or nothing when any directive cannot be read or there is no
  // directive at all (empty pieces between commas are passed over).
  static std::optional<Filter> parse(std::string_view text);
  // The filter of the setting `value` (the environment variable's bytes, if set); the default
  // filter when it is missing, not UTF-8 or unusable in any part: one bad directive discards all.
  static Filter from_setting(const std::optional<std::string>& value);
  static Filter default_filter();

  bool allows(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    std::optional<Level> most_verbose;  // none: off
  };

  std::optional<Level> default_most_verbose_;  // none: off
  std::vector<Directive> directives_;
};

}  // namespace mireudam::log
