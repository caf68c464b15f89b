// Shortening a text that is quoted in an AI prompt without cutting a name or a personal number in
// two: the cut falls on white space and moves before any name, resident-registration number,
// phone number or e-mail address that it would split. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::deid {

// The normalised text, whole when it has at most `limit` characters; otherwise its start up to
// the last white space that leaves at most `limit` characters and cuts no protected span (the
// white space itself left out). The empty text when there is no such white space, or when the
// matcher of `names` cannot be built: nothing of the text goes out then.
std::string clip_text_safely(std::string_view text, std::size_t limit,
                             const std::vector<std::string>& names);

}  // namespace mireudam::deid
