// The one string escape of the messages that show a text: the text in double quotes, with `"`,
// `\`, newline, return, tab and NUL written as \" \\ \n \r \t \0 and other control characters
// (and DEL) as \u{hex}; every other byte as it is. Pure.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::json {

std::string quoted_text(std::string_view text);

}  // namespace mireudam::json
