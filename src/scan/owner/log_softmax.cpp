/*
 * Subtracts the greatest score before exponentiating, so that with a finite maximum the largest
 * term is exp(0) = 1 and the sum stays between 1 and n.
 */
#include "scan/owner/log_softmax.h"

#include <cmath>
#include <limits>

namespace mireudam::scan::owner {

std::vector<double> log_softmax_scores(const std::vector<double>& scores) {
  if (scores.empty()) return {};
  double m = -std::numeric_limits<double>::infinity();
  for (double s : scores) {
    if (!std::isnan(s) && s > m) m = s;
  }
  std::vector<double> out(scores.size());
  // Here s - m could be ∞ - ∞, a NaN. Four such entries each get -ln 4, about -1.386, an equal
  // share of 0.25.
  if (!std::isfinite(m)) {
    const double each = -std::log(static_cast<double>(scores.size()));
    for (double& v : out) v = each;
    return out;
  }
  double sum = 0.0;
  for (double s : scores) sum += std::exp(s - m);
  const double total = m + std::log(sum);
  for (std::size_t i = 0; i < scores.size(); ++i) out[i] = scores[i] - total;
  return out;
}

}  // namespace mireudam::scan::owner
