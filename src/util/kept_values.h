// KeptValues: the last few values made for their keys, newest first, for work that is asked for
// again and again with the same input (a class's texts masked with one roster). A value found
// moves to the front; a value kept beyond the capacity drops the oldest one. Values are handed
// out as copies, so they should be cheap to copy (shared handles, small tables).
// Thread rule: thread-safe.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mireudam::util {

template <class Value>
class KeptValues {
 public:
  explicit KeptValues(std::size_t capacity) : capacity_(capacity) {}
  KeptValues(const KeptValues&) = delete;
  KeptValues& operator=(const KeptValues&) = delete;

  std::optional<Value> find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first == key) {
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().second;
      }
    }
    return std::nullopt;
  }

  void keep(std::string key, const Value& value) {
    std::lock_guard<std::mutex> lock(mu_);
    kept_.emplace_front(std::move(key), value);
    if (kept_.size() > capacity_) kept_.pop_back();
  }

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::list<std::pair<std::string, Value>> kept_;  // guarded by mu_
};

}  // namespace mireudam::util
