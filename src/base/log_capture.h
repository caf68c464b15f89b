// Catches the log lines written while it lives, in place of whatever output is installed, with
// the same line layout as the log file. For tests of every area:
//
//   log::ScopedCapture capture;            // everything, down to trace
//   ...
//   EXPECT_TRUE(capture.contains("시작 실패: "));
//
// One capture at a time; the lines may come from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_backend.h"

namespace mireudam::log {

class ScopedCapture {
 public:
  // `filter` as MRD_LOG would give it; an unreadable one catches everything.
  explicit ScopedCapture(std::string_view filter = "trace");
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  // Every line so far, without its line feed.
  std::vector<std::string> lines() const;
  // Whether some line holds `text`.
  bool contains(std::string_view text) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<const Output> previous_;
};

}  // namespace mireudam::log
