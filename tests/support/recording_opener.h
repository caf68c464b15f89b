// An opener for tests: records every address it is asked to open and answers with the failure
// text it was given, if any.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/clipboard_bridge.h"

namespace mireudam::testing {

class RecordingOpener {
 public:
  explicit RecordingOpener(std::optional<std::string> failure = std::nullopt)
      : failure_(std::move(failure)) {}

  ai::UrlOpener opener() {
    return [this](std::string_view url) -> Result<void> {
      std::lock_guard lock(mu_);
      opened_.emplace_back(url);
      if (failure_) return fail(*failure_);
      return {};
    };
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  std::mutex mu_;
  std::optional<std::string> failure_;
  std::vector<std::string> opened_;  // guarded by mu_
};

}  // namespace mireudam::testing
