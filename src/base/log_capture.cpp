/*
 * Swaps the process's log output for an in-memory sink and puts the former one back on
 * destruction. Events logged meanwhile pass the chosen filter, are formatted like file lines and
 * collect in the sink, from which the queries copy them.
 */
#include "base/log_capture.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace mireudam::log {

class ScopedCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 protected:
  // base_sink calls this with mutex_ already held, so locking it again here would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::string text(line.data(), line.size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines_.push_back(std::move(text));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;  // Guarded by mutex_
};

ScopedCapture::ScopedCapture(std::string_view filter) : sink_(std::make_shared<Sink>()) {
  // Set before the sink is installed, since other threads may log through it from then on.
  sink_->set_formatter(make_line_formatter());
  Filter chosen = Filter::parse(filter).value_or(*Filter::parse("trace"));
  previous_ = exchange_output(std::make_shared<const Output>(Output{std::move(chosen), sink_}));
}

ScopedCapture::~ScopedCapture() { exchange_output(previous_); }

std::vector<std::string> ScopedCapture::lines() const { return sink_->lines(); }

bool ScopedCapture::contains(std::string_view text) const {
  for (const std::string& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace mireudam::log
