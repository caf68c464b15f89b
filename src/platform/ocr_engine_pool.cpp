/*
 * Lends engines out to one reading at a time, by language. A reading takes an engine, uses it
 * without the lock, then hands it back through give_back or drop, which also wakes a waiting take.
 * mu_ guards the slots and counters, while building, clearing and most ending run outside it
 * because they may be slow.
 */
#include "platform/ocr_engine_pool.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace mireudam::platform {

// A cap of 0 becomes 1: with 0, take would wait for an engine that nobody could ever build.
OcrEnginePool::OcrEnginePool(OcrEngineKind kind, std::size_t cap)
    : kind_(std::move(kind)), cap_(std::max<std::size_t>(1, cap)) {}

OcrEnginePool::~OcrEnginePool() {
  for (const auto& slot : slots_) {
    assert(!slot->busy);
    kind_.end(slot->engine);
  }
}

Result<void*, std::string> OcrEnginePool::take(const std::string& language) {
  std::unique_lock lock(mu_);
  for (;;) {
    Slot* free_slot = nullptr;
    for (const auto& slot : slots_) {
      if (slot->busy) continue;
      if (slot->language == language) {
        free_slot = slot.get();
        break;
      }
      if (free_slot == nullptr) free_slot = slot.get();
    }
    if (free_slot != nullptr && free_slot->language == language) {
      assert(!free_slot->busy);
      free_slot->busy = true;
      ++busy_;
      counts_.peak_busy = std::max(counts_.peak_busy, busy_);
      return free_slot->engine;
    }
    if (free_slot != nullptr) {
      // An engine of another language: ended, so that one of this language takes its place.
      void* engine = free_slot->engine;
      // The handle was copied first, as remove_slot destroys the slot that free_slot points to.
      remove_slot(engine);
      kind_.end(engine);
      continue;
    }
    if (slots_.size() + building_ < cap_) break;
    freed_.wait(lock);
  }
  // The place is reserved before the lock is let go. With a cap of 4, 3 slots and 1 build under
  // way, another take sees 3 + 1 and waits instead of building a fifth.
  ++building_;
  ++busy_;
  counts_.peak_busy = std::max(counts_.peak_busy, busy_);
  ++counts_.built;
  lock.unlock();
  Result<void*, std::string> built = kind_.build(language);
  lock.lock();
  --building_;
  if (!built) {
    --busy_;
    // The reserved place is free again, so one waiting take may try its own build.
    freed_.notify_one();
    return built;
  }
  auto slot = std::make_unique<Slot>();
  slot->engine = *built;
  slot->language = language;
  slot->busy = true;
  slots_.push_back(std::move(slot));
  return *built;
}

void OcrEnginePool::give_back(void* engine) {
  // Cleared while the slot is still marked busy, so no other reading can take it half cleared.
  kind_.clear(engine);
  std::lock_guard lock(mu_);
  Slot* slot = slot_of(engine);
  assert(slot != nullptr && slot->busy);
  if (slot != nullptr) slot->busy = false;
  --busy_;
  freed_.notify_one();
}

void OcrEnginePool::drop(void* engine) {
  {
    std::lock_guard lock(mu_);
    assert(slot_of(engine) != nullptr && slot_of(engine)->busy);
    remove_slot(engine);
    --busy_;
  }
  kind_.end(engine);
  freed_.notify_one();
}

void OcrEnginePool::end_idle() {
  std::vector<void*> idle;
  {
    std::lock_guard lock(mu_);
    for (const auto& slot : slots_) {
      if (!slot->busy) idle.push_back(slot->engine);
    }
    // Removed only after the scan, since erasing inside it would invalidate the loop, and before
    // unlocking, so that take cannot hand out an engine about to be ended.
    for (void* engine : idle) remove_slot(engine);
  }
  for (void* engine : idle) kind_.end(engine);
}

OcrEngineCounts OcrEnginePool::counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

OcrEnginePool::Slot* OcrEnginePool::slot_of(void* engine) {
  for (const auto& slot : slots_) {
    if (slot->engine == engine) return slot.get();
  }
  return nullptr;
}

void OcrEnginePool::remove_slot(void* engine) {
  std::erase_if(slots_, [engine](const auto& slot) { return slot->engine == engine; });
}

}  // namespace mireudam::platform
