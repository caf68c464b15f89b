// One row of scripts/bench.sh's summary table, printed by a benchmark beside its own lines:
//   row|<path>|<figure>|<floor>|<ratio>|<goal>|<rounds>|<spread>|<met, missed or seen>
// The script gathers these rows from every benchmark, adds the machine's load at the time and
// prints them as one table. Fields hold no '|'.
#pragma once

#include <cstdio>
#include <string>

namespace mireudam::bench {

struct Row {
  std::string path;    // what is measured
  std::string figure;  // its median (or best) time or size, with the unit
  std::string floor;   // what it is measured against, with its figure; "-" when none
  std::string ratio;   // figure / floor, or the figure itself when it has no floor
  std::string goal;    // "<= 1.5x", ">= 0.5", "<= 1.0 s"
  int rounds = 1;
  std::string spread;  // the lowest and highest ratio (or figure) of the rounds
  bool met = false;
  bool judged = true;  // false: a figure to keep an eye on, without a goal of its own here
};

inline std::string fixed(double value, int digits = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

inline void print_row(const Row& row) {
  std::printf("row|%s|%s|%s|%s|%s|%d|%s|%s\n", row.path.c_str(), row.figure.c_str(),
              row.floor.c_str(), row.ratio.c_str(), row.goal.c_str(), row.rounds,
              row.spread.c_str(), !row.judged ? "seen" : row.met ? "met" : "missed");
  std::fflush(stdout);
}

}  // namespace mireudam::bench
