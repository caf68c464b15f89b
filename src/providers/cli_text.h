// Short texts taken from what a command-line tool printed, for messages and details shown to the
// teacher. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mireudam::ai {

// `text` without Unicode white space at either end, and of that only the last `limit` characters
// (characters, not bytes) when there are more; empty when nothing remains. Never fails.
std::string clip_cli_text(std::string_view text, std::size_t limit);

}  // namespace mireudam::ai
