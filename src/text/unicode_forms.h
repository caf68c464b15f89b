// Unicode normalisation forms C and D of UTF-8 text, by the program's Unicode library (whose
// headers stay in the implementation). Invalid UTF-8 is read as U+FFFD first. Pure functions;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::text {

std::string to_nfc(std::string_view text);
std::string to_nfd(std::string_view text);

}  // namespace mireudam::text
