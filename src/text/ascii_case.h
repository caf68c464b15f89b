// Comparing short technical texts (file extensions, patterns) in which only the ASCII letters
// have a case. Pure functions; any thread.
#pragma once

#include <string_view>

namespace mireudam::text {

// Whether the texts are the same once A to Z count as a to z; every other byte must be equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace mireudam::text
