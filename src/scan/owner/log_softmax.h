// Scores turned into log-shares: the log-softmax of a list of f64 scores, computed so that large
// scores do not overflow. Pure function; any thread.
#pragma once

#include <vector>

namespace mireudam::scan::owner {

// Each score minus (m + ln Σ exp(score − m)), m the greatest score (NaN entries do not count for
// it). When m is not finite (every score −∞ or NaN, or one +∞) every entry is −ln n. An empty list
// gives an empty list. A NaN entry next to a finite maximum makes every entry NaN.
std::vector<double> log_softmax_scores(const std::vector<double>& scores);

}  // namespace mireudam::scan::owner
