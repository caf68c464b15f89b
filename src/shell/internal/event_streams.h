// EventStreams: the core's events on their way to the pages. Each window holds at most one open
// stream: a new one (a reload, or a page that lost its connection) closes the window's older one,
// so streams never pile up on the server's threads. An event for a window goes to that window's
// stream, an event for all windows to every stream.
// Stream text is Server-Sent Events: "event: <name>\ndata: <compact JSON>\n\n" (compact JSON
// never holds a line break), with a comment line now and then so a dead connection is noticed.
//
// Thread-safe: send() from any thread; each Stream is read by the one server thread that serves
// its connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/event_sink.h"

namespace mireudam::shell {

class EventStreams final : public dispatch::EventSink {
 public:
  class Stream {
   public:
    explicit Stream(std::string window) : window_(std::move(window)) {}
    const std::string& window() const { return window_; }

    // The next piece of stream text: an event, or a keep-alive comment after `idle` without
    // one; none once the stream is closed.
    std::optional<std::string> next(std::chrono::milliseconds idle);

   private:
    friend class EventStreams;
    void push(std::string text);
    void close();

    const std::string window_;
    std::mutex mu_;
    std::condition_variable ready_;
    // Guarded by mu_
    std::deque<std::string> pending_;
    bool closed_ = false;
  };

  ~EventStreams() override;

  // A new stream for `window`, open until release(), close_all() or the window's next open().
  std::shared_ptr<Stream> open(std::string_view window);
  void release(const std::shared_ptr<Stream>& stream);
  // Ends every stream (the server is stopping); later opens are closed at once.
  void close_all();

  // For one window: fails when that window has no open stream ("「main」 창이 알림을 받고 있지
  // 않아요."). For every window: delivers to those that listen and never fails.
  Result<void> send(std::optional<std::string_view> window, std::string_view event,
                    std::string_view payload_json) override;

  // How many streams of `window` are open (for tests and the start-up wait).
  std::size_t open_count(std::string_view window);

 private:
  std::mutex mu_;
  // Guarded by mu_
  std::vector<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

}  // namespace mireudam::shell
