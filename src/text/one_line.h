// One-line previews of free text (AI tool output, search results, prompt snippets): white-space
// runs made one space and a long text cut with "…". White space is the Unicode White_Space set;
// characters are Unicode scalar values. Pure function; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::text {

inline constexpr std::size_t kOneLineChars = 200;

// None for a text without a character other than white space; else its words joined with one
// space, and past 200 characters its first 199 (white space at their end dropped) and "…".
std::optional<std::string> collapse_whitespace(std::string_view text);

}  // namespace mireudam::text
