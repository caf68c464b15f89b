// Substring search for long texts. `std::string_view::find` looks for the needle's first byte
// and compares from there: in Korean text almost every third byte opens a syllable, so a name
// search compares at nearly every character. glibc's memmem skips ahead instead.
#pragma once

#include <cstddef>
#include <string_view>

namespace mireudam::text {

// As `text.find(needle, from)`: the first start at or after `from`, else npos.
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from = 0);

namespace detail {
// Test seam: false keeps the search at sixteen starts at a time on a processor with AVX2, so
// that both widths can be compared with `std::string_view::find`.
void set_wide_search_enabled(bool enabled);
}  // namespace detail

}  // namespace mireudam::text
