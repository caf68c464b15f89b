#include "scan/measures/float_median.h"

#include <algorithm>
#include <cmath>

namespace mireudam::scan {

std::optional<float> float_median(std::vector<float> values) {
  if (values.empty()) return std::nullopt;
  // Numbers by <, every NaN after them and equal to each other: a strict weak ordering, so the
  // stable sort is sound whatever the values.
  std::stable_sort(values.begin(), values.end(), [](float a, float b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
  });
  return values[values.size() / 2];
}

}  // namespace mireudam::scan
