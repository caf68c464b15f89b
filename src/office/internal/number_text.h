// The one decimal grammar of the office code: an optional sign, digits with at most one point
// and at least one digit, and an optional exponent; no spaces, no hexadecimal, no "inf" or "nan".
// It decides which cell texts are numbers when workbooks are read and written. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::office {

// True when `text` is a decimal number of the grammar above.
bool is_decimal_text(std::string_view text);
// The value of a decimal text (none when it is not one or does not fit a double).
std::optional<double> decimal_value(std::string_view text);
// A decimal text whose value is integral and below 1e15 in magnitude as a plain integer
// ("3.0", "3E0" → "3"; "-0" → "0"); none otherwise.
std::optional<std::string> integral_text(std::string_view text);

// Decimal digits (with one leading "+" when `plus` allows it) as an unsigned 32-bit number;
// none when empty, not digits, or past 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text, bool plus);

}  // namespace mireudam::office
