/*
 * Sends the process's log to a file opened for appending and lets a fatal end leave a last line
 * there. Start-up first rotates an oversized file, then opens it, wraps it in a sink and installs
 * it, and finally puts the panic hook in front of the current terminate handler. The hook logs the
 * location and passes control on to that saved handler.
 */
#include "base/log_file.h"

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/panic.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/file_system.h"

namespace mireudam::base {
namespace {

// Writes each formatted line with one append, under the sink's lock.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileSink(platform::AppendFile file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    (void)file_.write_all(std::string_view(line.data(), line.size()));
  }
  void flush_() override {}

 private:
  platform::AppendFile file_;
};

// The handler that was active before log_panic; atomic because termination may begin on any
// thread.
std::atomic<std::terminate_handler> previous_terminate{nullptr};

}  // namespace

void rotate_log_file(const std::filesystem::path& log_file) {
  auto size = platform::file_size(log_file);
  // A file of exactly 5242880 bytes stays, and so does one whose size cannot be read.
  if (!size || *size <= kLogRotationLimit) return;
  std::filesystem::path rotated = log_file;
  rotated += ".1";
  (void)platform::local_file_system().rename_replace(log_file, rotated);
}

std::shared_ptr<const log::Output> open_log_output(const std::filesystem::path& log_file,
                                                   log::Filter filter) {
  auto file = platform::open_for_append(log_file);
  if (!file) return nullptr;
  auto sink = std::make_shared<FileSink>(std::move(*file));
  sink->set_formatter(log::make_line_formatter());
  return std::make_shared<const log::Output>(log::Output{std::move(filter), std::move(sink)});
}

void log_panic() {
  std::string location = "알 수 없음";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing reveals the type of the exception in flight; anything but a Panic carries no
      // location and keeps the placeholder text.
      std::rethrow_exception(current);
    } catch (const Panic& failure) {
      location = describe_location(failure.where());
    } catch (...) {
    }
  }
  // Logged before the handover, because a terminate handler does not return.
  log::error("mireudam", fmt::format("패닉: 위치 {}", location));
  const std::terminate_handler previous = previous_terminate.load();
  if (previous != nullptr) previous();
  std::abort();
}

void init_logging(const std::filesystem::path& logs_dir) {
  const std::filesystem::path log_file = logs_dir / "app.log";
  rotate_log_file(log_file);
  auto output = open_log_output(
      log_file, log::Filter::from_setting(platform::environment_variable("MRD_LOG")));
  if (output == nullptr) return;
  (void)log::install_output(std::move(output));
  const std::terminate_handler current = std::get_terminate();
  // Without this test a second call would save log_panic as its own predecessor, and a panic would
  // recurse without end.
  if (current != &log_panic) {
    previous_terminate.store(current);
    std::set_terminate(&log_panic);
  }
}

}  // namespace mireudam::base
