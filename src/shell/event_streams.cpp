/*
 * Carries events from senders to the readers of the windows' streams. send() formats an event once
 * and queues the text on each matching stream, and a reader takes it out with Stream::next().
 * open() puts a new stream in place of the window's older one, and close_all() is final. The
 * registry lock may be held while a stream's lock is taken; a stream never takes the registry's,
 * which rules out a deadlock between them.
 */
#include "shell/internal/event_streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace mireudam::shell {

// nullopt tells the reader to end. closed_ is tested first, so texts still queued at the close are
// dropped. After an idle wait the reader gets a comment line, which event stream clients ignore.
std::optional<std::string> EventStreams::Stream::next(std::chrono::milliseconds idle) {
  std::unique_lock<std::mutex> lock(mu_);
  ready_.wait_for(lock, idle, [this] { return closed_ || !pending_.empty(); });
  if (closed_) return std::nullopt;
  if (pending_.empty()) return std::string(": keep-alive\n\n");
  std::string text = std::move(pending_.front());
  pending_.pop_front();
  return text;
}

void EventStreams::Stream::push(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back(std::move(text));
  }
  ready_.notify_one();
}

void EventStreams::Stream::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

EventStreams::~EventStreams() { close_all(); }

std::shared_ptr<EventStreams::Stream> EventStreams::open(std::string_view window) {
  auto stream = std::make_shared<Stream>(std::string(window));
  std::lock_guard<std::mutex> lock(mu_);
  // After close_all() the caller still gets a stream, but a closed one, so its first next()
  // returns nullopt at once instead of waiting.
  if (closed_) {
    stream->close();
    return stream;
  }
  std::erase_if(streams_, [window](const auto& older) {
    if (older->window() != window) return false;
    older->close();
    return true;
  });
  streams_.push_back(stream);
  return stream;
}

// Erases by pointer, not by window: when a reader whose stream was replaced releases it late, the
// newer stream of the same window stays.
void EventStreams::release(const std::shared_ptr<Stream>& stream) {
  stream->close();
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(streams_, stream);
}

void EventStreams::close_all() {
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    streams.swap(streams_);
  }
  for (const auto& stream : streams) stream->close();
}

Result<void> EventStreams::send(std::optional<std::string_view> window, std::string_view event,
                                std::string_view payload_json) {
  // The blank line ends the event, so the payload must be JSON without raw line breaks.
  const std::string text = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
  std::size_t delivered = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& stream : streams_) {
      if (window && stream->window() != *window) continue;
      stream->push(text);
      ++delivered;
    }
  }
  // Only a named window must be listening; an event for all windows succeeds even with no stream
  // open.
  if (window && delivered == 0) {
    return fail(fmt::format("「{}」 창이 알림을 받고 있지 않아요.", *window));
  }
  return {};
}

std::size_t EventStreams::open_count(std::string_view window) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(streams_.begin(), streams_.end(),
                    [window](const auto& stream) { return stream->window() == window; }));
}

}  // namespace mireudam::shell
