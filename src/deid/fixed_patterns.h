// The fixed patterns of masking: placeholders already in a text, resident-registration numbers,
// e-mail addresses and phone numbers. Unicode-aware (a digit is any \p{Nd}, ASCII or full-width),
// compiled once on first use and then shared read-only by all threads.
#pragma once

#include <string_view>

namespace re2 {
class RE2;
}

namespace mireudam::deid {

// The dashes that stand for a hyphen in numbers, as the body of a character class: hyphen-minus,
// U+2010 to U+2015, the minus sign and the full-width hyphen-minus.
inline constexpr std::string_view kDashClassBody = "\\-\\x{2010}-\\x{2015}\\x{2212}\\x{FF0D}";

// "학생A".."학생ZZ", "학생07", "학생07-2", and the bracket placeholders "[학교명]" .. "[기타N]".
const re2::RE2& existing_placeholder_pattern();
// Six digits, an optional dash (with optional space or tab around it) or a space or tab in its
// place, a digit 1-8, six digits.
const re2::RE2& rrn_pattern();
// An address, with up to two spaces or tabs on either side of the @ and of each dot; the @ and
// the dots may be full-width (＠, ．, 。).
const re2::RE2& email_pattern();
// Korean phone numbers, with an optional +82 country prefix, in ASCII or full-width digits; the
// area code may stand in brackets, and up to two spaces or tabs may surround each separator.
const re2::RE2& phone_pattern();

}  // namespace mireudam::deid
