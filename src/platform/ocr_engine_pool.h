// The ready engines of one OCR engine object: built when a reading finds none free, at most one
// per hardware thread, each used by one reading at a time. A reading that finds the cap reached
// waits for a free engine. Engines are kept between readings (building one takes tens of
// milliseconds and tens of megabytes) and ended with the pool. Thread rule: thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ocr_engine.h"
#include "util/result.h"

namespace mireudam::platform {

// What the pool needs of one engine kind: building (with the language), clearing before reuse
// and ending. An engine is an opaque handle.
struct OcrEngineKind {
  std::function<Result<void*, std::string>(const std::string& language)> build;
  std::function<void(void*)> clear;
  std::function<void(void*)> end;
};

class OcrEnginePool {
 public:
  OcrEnginePool(OcrEngineKind kind, std::size_t cap);
  ~OcrEnginePool();
  OcrEnginePool(const OcrEnginePool&) = delete;
  OcrEnginePool& operator=(const OcrEnginePool&) = delete;

  // An engine for `language` for one reading, handed back with give_back (cleared and kept) or
  // drop (ended: it failed). Fails with the build's text; the failed engine is ended.
  Result<void*, std::string> take(const std::string& language);
  void give_back(void* engine);
  void drop(void* engine);

  OcrEngineCounts counts() const;

  // Ends every engine not in use now (the program is ending).
  void end_idle();

 private:
  struct Slot {
    void* engine = nullptr;
    std::string language;
    bool busy = false;
  };
  Slot* slot_of(void* engine);
  void remove_slot(void* engine);

  // Fixed after construction
  const OcrEngineKind kind_;
  const std::size_t cap_;

  mutable std::mutex mu_;
  std::condition_variable freed_;
  // Guarded by mu_
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t building_ = 0;
  std::size_t busy_ = 0;
  OcrEngineCounts counts_;
};

}  // namespace mireudam::platform
