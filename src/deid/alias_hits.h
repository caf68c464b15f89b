// Whether an alias that masking wrote is really in a text, as the AI will read it: "학생07" is not
// seen inside "학생07-2" or "학생070", nor "학생A" inside "학생AB". The agent run uses this to know
// which aliases the AI was shown. Pure functions; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::deid {

// True when some occurrence of `needle` ends `text` or is followed by a character that does not
// continue it: after a needle ending in an ASCII digit, neither an ASCII digit nor "-" before an
// ASCII digit; after any other needle, neither an ASCII letter nor U+FF21..U+FF5A. The character
// before an occurrence is not looked at. Always false for an empty needle.
bool find_in_text_at_boundary(std::string_view text, std::string_view needle);

// The candidates, in their order, that are not in `already_seen` and occur at a boundary in at
// least one of `texts`.
std::vector<std::string> name_hits_at_boundary(const std::vector<std::string>& candidates,
                                               const std::set<std::string>& already_seen,
                                               const std::vector<std::string>& texts);

}  // namespace mireudam::deid
