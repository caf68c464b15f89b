// The fixed list of the commands the page may call: 113 snake_case names, area first. The
// registry (which names have a body) and the permission table (which window may call which name)
// both read this one list, so a command can never be reachable without a guard or guarded without
// being known. Immutable; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace mireudam::dispatch {

inline constexpr std::size_t kCommandCount = 113;
// "ai_run" is the shortest name; "ai_usage_check_claude" and "draft_restore_version" the longest.
inline constexpr std::size_t kShortestCommandName = 6;
inline constexpr std::size_t kLongestCommandName = 21;

// All 113 names, sorted by bytes.
std::span<const std::string_view> command_names();

// The position of `name` in command_names(), compared byte for byte; none for any other text.
std::optional<std::size_t> command_index(std::string_view name);
bool is_command_name(std::string_view name);

}  // namespace mireudam::dispatch
