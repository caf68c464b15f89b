/*
 * Runs one child process to its end and collects what it prints. The calling thread waits for the
 * exit, the deadline or a cancellation, while one thread drains each output pipe and another feeds
 * standard input when there is some. The three public methods share run_process and differ only in
 * whether lines are forwarded and input is streamed. Shutdown has a fixed order: end the process
 * tree, wake and join the readers, stop the input, then join the feeder.
 */
#include "providers/internal/process_runner.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/directory_listing.h"
#include "platform/pipe_read.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 65536;
constexpr auto kReaderJoin = std::chrono::seconds(3);

// Shared by one reader thread, which appends and finally marks it done, and the calling thread,
// which waits and takes the text.
struct Capture {
  std::mutex mu;
  std::string bytes;  // guarded by mu
  bool done = false;  // guarded by mu
  std::condition_variable finished;

  void append(std::string_view chunk) {
    std::lock_guard lock(mu);
    // The min keeps the unsigned subtraction from wrapping. With 10 bytes of room, a 25-byte chunk
    // keeps its first 10; at the cap nothing is added, yet the reader goes on draining so that the
    // child does not block on a full pipe.
    const std::size_t room = kCaptureCap - std::min(kCaptureCap, bytes.size());
    bytes.append(chunk.substr(0, room));
  }
  void mark_done() {
    std::lock_guard lock(mu);
    done = true;
    finished.notify_all();
  }
  bool wait_done(Clock::time_point until) {
    std::unique_lock lock(mu);
    // The predicate covers a reader that finished before this wait began, as well as spurious
    // wake-ups.
    return finished.wait_until(lock, until, [&] { return done; });
  }
  std::string text() {
    std::lock_guard lock(mu);
    // Converted as a whole, so a character split between two chunks is complete again by now.
    return text::to_utf8_lossy(bytes);
  }
};

// Splits standard output into lines for the line channel. The lines of one chunk are handed over
// together: one lock per read, not per line.
class LineSplitter {
 public:
  explicit LineSplitter(TextSender* lines) : lines_(lines) {}
  // An unfinished line is carried to the next chunk: "ab\ncd" followed by "ef\n" gives "ab" and
  // then "cdef".
  void feed(std::string_view chunk) {
    std::size_t at = 0;
    while (at < chunk.size()) {
      const std::size_t lf = chunk.find('\n', at);
      if (lf == std::string_view::npos) {
        if (!skipping_) {
          pending_.append(chunk.substr(at));
          // An unfinished line that outgrows the limit is dropped whole, not cut. skipping_ then
          // discards the rest of it until the next newline, where normal splitting resumes.
          if (pending_.size() > kLongestLine) {
            pending_.clear();
            pending_.shrink_to_fit();
            skipping_ = true;
          }
        }
        break;
      }
      if (!skipping_) {
        // A line lying wholly inside this chunk is passed on as a view, without a detour through
        // pending_.
        if (pending_.empty()) {
          add_line(chunk.substr(at, lf - at));
        } else {
          pending_.append(chunk.substr(at, lf - at));
          add_line(pending_);
        }
      }
      pending_.clear();
      skipping_ = false;
      at = lf + 1;
    }
    (void)lines_->send_all(ready_);  // a listener that has gone: the lines are dropped
  }
  void finish() {
    // The last line may lack a newline and still counts; the tail of a line being skipped does
    // not.
    if (!skipping_ && !pending_.empty()) add_line(pending_);
    pending_.clear();
    (void)lines_->send_all(ready_);
  }

 private:
  void add_line(std::string_view bytes) {
    // Removes a single carriage return, so "a\r\n" arrives as "a". Empty lines are still passed
    // on.
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    if (text::is_valid_utf8(bytes)) {
      ready_.add(bytes);
    } else {
      ready_.add(text::to_utf8_lossy(bytes));
    }
  }
  TextSender* lines_;
  std::string pending_;
  TextBatch ready_;
  bool skipping_ = false;
};

// Reads `fd` until end of stream, a read error or `stop`; captures and (optionally) forwards.
void read_pipe(int fd, int stop, Capture& capture, TextSender* lines) {
  std::optional<LineSplitter> splitter;
  if (lines != nullptr) splitter.emplace(lines);
  char buffer[kChunk];
  for (;;) {
    const std::size_t got = platform::read_pipe_chunk_until(fd, stop, buffer);
    if (got == 0) break;
    const std::string_view chunk(buffer, got);
    capture.append(chunk);
    if (splitter) splitter->feed(chunk);
  }
  // The order matters: the last line has to be sent before the channel closes, and marking done
  // comes last so that a waiter knows forwarding is over.
  if (splitter) splitter->finish();
  if (lines != nullptr) lines->close();
  capture.mark_done();
}

AiError process_failed(std::string message, std::string detail) {
  return AiError{AiErrorCode::kProcessFailed, std::move(message), std::move(detail), true,
                 AiAction::kRetry};
}

Result<ProcessOutput, AiError> run_process(const EnvironmentSource& environment,
                                           ProcessRequest request, std::stop_token stop,
                                           TextSender* lines, TextReceiver* input) {
  if (auto refused = refuse_shell_program(request.program); !refused) {
    return fail(std::move(refused).error());
  }
  // A folder that is missing or cannot be listed fails in the same way as one that holds
  // something.
  auto listed = platform::list_directory(request.work_dir);
  if (!listed || !listed->empty()) {
    return fail(process_failed("AI 작업 폴더가 비어 있지 않거나 없어서 실행하지 않았습니다.",
                               request.work_dir.string()));
  }
  platform::ChildLaunch setup;
  setup.program = request.program;
  setup.args = request.args;
  setup.work_dir = request.work_dir;
  setup.env = build_child_env(request.env, environment);
  setup.stdin_pipe = input != nullptr || request.stdin_text.has_value();
  setup.kind = platform::ChildKind::kKillOnClose;

  // Taken before the launch, so elapsed_ms includes starting the program, whereas the deadline
  // does not.
  const Clock::time_point started = Clock::now();
  auto child = platform::start_child(std::move(setup));
  if (!child) {
    if (child.error().not_found) {
      return fail(AiError{AiErrorCode::kNotInstalled, "AI 프로그램을 찾지 못했습니다.",
                          request.program.string(), false, AiAction::kInstall});
    }
    return fail(process_failed("AI 프로그램을 시작하지 못했습니다.", child.error().os.describe()));
  }
  // The pipes are wired: the deadline counts from here. A bound too large to add means none.
  std::optional<Clock::time_point> deadline;
  const auto now = Clock::now();
  // Compared by subtraction because adding a huge timeout to now would overflow. With
  // nanoseconds::max() the deadline stays empty and the wait has no time limit.
  if (request.timeout <= std::chrono::duration_cast<std::chrono::nanoseconds>(
                             Clock::time_point::max() - now)) {
    deadline = now + std::chrono::duration_cast<Clock::duration>(request.timeout);
  }

  // Two separate events, because a cancellation has to wake the wait below while the readers keep
  // draining until the tree has been ended.
  const platform::WakeEvent stop_readers;
  const platform::WakeEvent cancelled;
  // If stop was already requested, the callback runs right here and the wait returns at once.
  // Declared after cancelled, it is also destroyed first and cannot signal a dead event.
  std::stop_callback on_stop(stop, [&cancelled] { cancelled.signal(); });

  // The input task owns the pipe and closes it when it is done.
  std::thread feeder;
  // A streamed input takes precedence: stdin_text is not read when both are given.
  if (input != nullptr) {
    feeder = std::thread([fd = std::move(child->stdin_pipe()), input]() mutable {
      // Writing to a child that has exited raises SIGPIPE, whose default action would end the
      // whole app; blocked on this thread, it becomes a failed write.
      platform::block_broken_pipes_on_this_thread();
      while (auto text = input->receive()) {
        if (!platform::write_to_child(fd.get(), *text)) break;
      }
      // Closing the pipe is how the tool learns that its input has ended.
      fd.reset();
    });
  } else if (request.stdin_text) {
    feeder = std::thread([fd = std::move(child->stdin_pipe()),
                          text = std::move(*request.stdin_text)]() mutable {
      platform::block_broken_pipes_on_this_thread();
      (void)platform::write_to_child(fd.get(), text);  // a tool that stops reading is not an error
      fd.reset();
    });
  }
  Capture out_capture;
  Capture err_capture;
  // Both readers must run before the wait: a child blocked on a full output pipe would never exit.
  std::thread out_reader(read_pipe, child->stdout_pipe().get(), stop_readers.fd(),
                         std::ref(out_capture), lines);
  std::thread err_reader(read_pipe, child->stderr_pipe().get(), stop_readers.fd(),
                         std::ref(err_capture), nullptr);

  auto finish_tasks = [&] {
    stop_readers.signal();
    out_reader.join();
    err_reader.join();
    // Wakes a feeder still waiting in receive() for text that will not come; it has to be joined
    // before input goes out of scope in the caller.
    if (input != nullptr) input->stop();
    // A write blocked on a full pipe ends once the tree is gone and the pipe breaks, so every
    // caller ends the tree first.
    if (feeder.joinable()) feeder.join();
  };

  platform::OsError wait_error;
  const platform::ChildWait outcome = child->wait(deadline, cancelled.fd(), &wait_error);
  if (outcome != platform::ChildWait::kExited) {
    child->end_tree();
    finish_tasks();
    switch (outcome) {
      case platform::ChildWait::kTimedOut:
        return fail(AiError{AiErrorCode::kTimeout, timeout_message(request.timeout), std::nullopt,
                            true, AiAction::kRetry});
      case platform::ChildWait::kCancelled:
        return fail(AiError{AiErrorCode::kCancelled, "취소했습니다.", std::nullopt, true,
                            std::nullopt});
      default:
        return fail(process_failed("AI 프로그램 상태를 읽지 못했습니다.", wait_error.describe()));
    }
  }
  ProcessOutput output;
  // A non-zero exit code is not an error here; it is returned with the output for the caller to
  // judge.
  output.exit_code = child->exit_code();
  // A grandchild may hold the pipes open: wait at most 3 s for the readers, then stop them.
  const Clock::time_point join_until = Clock::now() + kReaderJoin;
  // Both waits share one end time, so together they take at most 3 s, not 3 s each.
  out_capture.wait_done(join_until);
  err_capture.wait_done(join_until);
  stop_readers.signal();
  // The program itself has exited, but processes it started may still hold the pipes, which could
  // leave the feeder blocked in a write.
  child->end_tree();
  finish_tasks();
  output.stdout_text = out_capture.text();
  output.stderr_text = err_capture.text();
  output.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  return output;
}

}  // namespace

std::string timeout_message(std::chrono::nanoseconds timeout) {
  // The cast drops fractions of a second: 1500 ms is reported as 1.
  return fmt::format("{}초 안에 답이 오지 않아 중단했습니다.",
                     std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

ProcessRunner::ProcessRunner(const EnvironmentSource& environment) : environment_(environment) {}

Result<ProcessOutput, AiError> ProcessRunner::run(ProcessRequest request,
                                                  std::stop_token stop) const {
  return run_process(environment_, std::move(request), std::move(stop), nullptr, nullptr);
}

Result<ProcessOutput, AiError> ProcessRunner::run_streaming(ProcessRequest request,
                                                            std::stop_token stop,
                                                            TextSender lines) const {
  // A pointer to the parameter is enough, because run_process joins the reader thread that uses it
  // before returning.
  return run_process(environment_, std::move(request), std::move(stop), &lines, nullptr);
}

Result<ProcessOutput, AiError> ProcessRunner::run_interactive(ProcessRequest request,
                                                              std::stop_token stop,
                                                              TextReceiver input,
                                                              TextSender lines) const {
  return run_process(environment_, std::move(request), std::move(stop), &lines, &input);
}

}  // namespace mireudam::ai
