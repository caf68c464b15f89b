// TextChannel: an unbounded queue of texts from one side to the other (the lines a tool prints,
// the lines fed to its input). The sending side closes it by dropping its Sender; a receiver
// that has gone makes sends report false, never block.
// Thread rule: thread-safe; one Sender and one Receiver per channel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mireudam::ai {

namespace detail {
struct ChannelState {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::string> items;  // guarded by mu
  bool sender_gone = false;       // guarded by mu
  bool receiver_gone = false;     // guarded by mu
  std::atomic<bool> stopped{false};  // set with receiver_gone by TextReceiver::stop
};
}  // namespace detail

class TextSender {
 public:
  explicit TextSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  TextSender(TextSender&&) noexcept = default;
  TextSender& operator=(TextSender&&) noexcept = default;
  TextSender(const TextSender&) = delete;
  TextSender& operator=(const TextSender&) = delete;
  ~TextSender() { close(); }

  // False when the receiver has gone (the text is dropped).
  bool send(std::string text) {
    std::lock_guard lock(state_->mu);
    if (state_->receiver_gone) return false;
    const bool was_empty = state_->items.empty();
    state_->items.push_back(std::move(text));
    // The receiver waits only on an empty queue.
    if (was_empty) state_->ready.notify_one();
    return true;
  }
  // Sends every text of `texts` in order under one lock and empties it; false when the receiver
  // has gone (the texts are dropped).
  bool send_all(std::deque<std::string>& texts) {
    if (texts.empty()) return true;
    std::lock_guard lock(state_->mu);
    if (state_->receiver_gone) {
      texts.clear();
      return false;
    }
    const bool was_empty = state_->items.empty();
    if (was_empty) {
      state_->items.swap(texts);
    } else {
      for (std::string& text : texts) state_->items.push_back(std::move(text));
      texts.clear();
    }
    if (was_empty) state_->ready.notify_one();
    return true;
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->sender_gone = true;
    state_->ready.notify_all();
  }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class TextReceiver {
 public:
  explicit TextReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  TextReceiver(TextReceiver&&) noexcept = default;
  TextReceiver& operator=(TextReceiver&&) noexcept = default;
  TextReceiver(const TextReceiver&) = delete;
  TextReceiver& operator=(const TextReceiver&) = delete;
  ~TextReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
  }

  // Makes receive() give nothing from now on (another thread may be waiting in it).
  void stop() {
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    state_->stopped = true;
    state_->items.clear();
    state_->ready.notify_all();
  }

  // The next text; nothing once the sender has gone and everything was taken, or after stop().
  std::optional<std::string> receive() {
    if (state_->stopped) return std::nullopt;
    if (taken_.empty()) {
      // Take everything queued at once: one lock per batch, not per text.
      std::unique_lock lock(state_->mu);
      state_->ready.wait(lock, [&] {
        return !state_->items.empty() || state_->sender_gone || state_->receiver_gone;
      });
      if (state_->receiver_gone) return std::nullopt;
      taken_.swap(state_->items);
    }
    if (taken_.empty()) return std::nullopt;
    std::string text = std::move(taken_.front());
    taken_.pop_front();
    return text;
  }

 private:
  std::shared_ptr<detail::ChannelState> state_;
  std::deque<std::string> taken_;  // used by the receiving thread only
};

inline std::pair<TextSender, TextReceiver> text_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {TextSender(state), TextReceiver(state)};
}

}  // namespace mireudam::ai
