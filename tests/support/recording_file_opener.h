// A desktop file opener for tests: records every address; refuses, or holds the caller until
// released, when told to. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_files.h"

namespace mireudam::testing {

class RecordingFileOpener final : public platform::FileOpener {
 public:
  enum class Mode { kOpen, kRefuse, kHold };

  Result<void> open_file_url(const std::string& url) override {
    std::unique_lock<std::mutex> lock(mu_);
    urls_.push_back(url);
    if (mode_ == Mode::kHold) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      held_ = false;
      changed_.notify_all();
    }
    if (mode_ == Mode::kRefuse) return fail(std::string("No application is registered"));
    return {};
  }
  void set_mode(Mode mode) {
    std::lock_guard<std::mutex> lock(mu_);
    mode_ = mode;
  }
  // Lets a held call return and waits until it has.
  void release() {
    std::unique_lock<std::mutex> lock(mu_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
  }
  std::vector<std::string> urls() {
    std::lock_guard<std::mutex> lock(mu_);
    return urls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  Mode mode_ = Mode::kOpen;
  bool held_ = false;
  bool released_ = false;
  std::vector<std::string> urls_;
};

}  // namespace mireudam::testing
