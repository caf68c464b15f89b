// The median of the page measures: the values sorted ascending by a stable sort, a NaN placed
// after every number, and the element at index ⌊count / 2⌋ (the upper middle for an even count).
// Pure function; any thread.
#pragma once

#include <optional>
#include <vector>

namespace mireudam::scan {

// None for an empty list.
std::optional<float> float_median(std::vector<float> values);

}  // namespace mireudam::scan
