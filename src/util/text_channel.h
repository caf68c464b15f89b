// TextChannel: an unbounded queue of texts from one side to the other (the lines a tool prints,
// the lines fed to its input). The sending side closes it by dropping its Sender; a receiver
// that has gone makes sends report false, never block.
// Waiting texts lie end to end in batches (TextBatch), so a send costs a copy rather than an
// allocation, and each string is made on the receiving thread, which also frees it: a tool
// printing lines by the million would otherwise spend most of its time handing memory across
// threads. Emptied batches go back to the sender and keep their room.
// Thread rule: thread-safe; one Sender and one Receiver per channel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::ai {

// Texts laid end to end.
class TextBatch {
 public:
  bool empty() const { return ends_.empty(); }
  std::size_t size() const { return ends_.size(); }
  std::string_view text(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  void add(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
  }
  // Empties the batch; it keeps its room unless that grew large (a long line once).
  void clear() {
    if (bytes_.capacity() > kKeptBytes) {
      bytes_ = std::string();
      ends_ = std::vector<std::size_t>();
    }
    bytes_.clear();
    ends_.clear();
  }
  void swap(TextBatch& other) noexcept {
    bytes_.swap(other.bytes_);
    ends_.swap(other.ends_);
  }

 private:
  static constexpr std::size_t kKeptBytes = 1 << 20;
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

namespace detail {
struct ChannelState {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<TextBatch> items;    // guarded by mu; none of them empty
  std::vector<TextBatch> spare;   // guarded by mu; emptied batches, kept for their room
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
  bool send(std::string_view text) {
    std::lock_guard lock(state_->mu);
    if (state_->receiver_gone) return false;
    const bool was_empty = state_->items.empty();
    if (was_empty) state_->items.push_back(take_spare());
    state_->items.back().add(text);
    // The receiver waits only on an empty queue.
    if (was_empty) state_->ready.notify_one();
    return true;
  }
  // Sends every text of `texts` in order under one lock and empties it; false when the receiver
  // has gone (the texts are dropped).
  bool send_all(TextBatch& texts) {
    if (texts.empty()) return true;
    std::lock_guard lock(state_->mu);
    if (state_->receiver_gone) {
      texts.clear();
      return false;
    }
    const bool was_empty = state_->items.empty();
    state_->items.push_back(take_spare());
    state_->items.back().swap(texts);  // `texts` gets an emptied batch and its room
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
  // An empty batch, one with room when there is one; mu held.
  TextBatch take_spare() {
    if (state_->spare.empty()) return TextBatch();
    TextBatch batch = std::move(state_->spare.back());
    state_->spare.pop_back();
    return batch;
  }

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
    if (next_ == taken_.size()) {
      // One lock per batch, not per text; the emptied batch goes back for the sender.
      taken_.clear();
      next_ = 0;
      std::unique_lock lock(state_->mu);
      if (state_->spare.size() < kSpareBatches) state_->spare.push_back(std::move(taken_));
      taken_ = TextBatch();
      state_->ready.wait(lock, [&] {
        return !state_->items.empty() || state_->sender_gone || state_->receiver_gone;
      });
      if (state_->receiver_gone) return std::nullopt;
      if (state_->items.empty()) return std::nullopt;
      taken_.swap(state_->items.front());
      state_->items.pop_front();
    }
    if (taken_.empty()) return std::nullopt;
    return std::string(taken_.text(next_++));
  }

 private:
  static constexpr std::size_t kSpareBatches = 4;
  std::shared_ptr<detail::ChannelState> state_;
  TextBatch taken_;       // used by the receiving thread only
  std::size_t next_ = 0;  // the next text of taken_ to hand out
};

inline std::pair<TextSender, TextReceiver> text_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {TextSender(state), TextReceiver(state)};
}

}  // namespace mireudam::ai
