// PendingStore: the prepared requests of this run, each with the texts it is sent with, mirrored
// as one file per request in data/ai-pending so that a request prepared before a restart can
// still be sent or answered. A request lives 24 hours from sealing. The files go through the
// atomic writer (<requestId>.json.tmp, flush, rename; 0600 in a folder made 0700); a write that
// fails is logged and the request lives on in memory only. An empty folder path keeps everything
// in memory. Each request remembers the file it came from, and removal deletes that file.
// Thread rule: thread-safe. One mutex covers the map and is held only for map operations (and for
// the whole scan of load()); file work happens outside it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_writer.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/sleeper.h"
#include "providers/ai_error.h"
#include "providers/pending_request.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::ai::pipeline {

struct PendingEntry {
  PendingRequest request;
  std::optional<SendTexts> send_texts;  // none for a request loaded from its file
};

// REQUEST_EXPIRED "요청이 만료되었거나 이미 끝났습니다. 다시 준비해 주세요.", action retry.
AiError request_gone_error();

class PendingStore {
 public:
  PendingStore(std::filesystem::path folder, const util::Clock& clock,
               platform::FileSystem& files, platform::Sleeper& sleeper);

  // Writes the file (when the id gives a file name), then keeps the request, replacing one with
  // the same id. A failed write logs "ai-pending 저장 실패: {error}" with request_id.
  void save(PendingRequest request, SendTexts send_texts);

  // A copy of the request and its send texts. Unknown or expired: REQUEST_EXPIRED (an expired
  // one is removed on the way).
  Result<PendingEntry, AiError> get(std::string_view request_id);

  // Forgets the request and deletes its file; an unknown id or a missing file is no error.
  void remove(std::string_view request_id);

  // Removes every expired request; returns how many.
  std::size_t purge_expired();

  // Reads the folder once, at start: left-over ".tmp" files, unreadable files and expired
  // requests are deleted, other names left alone; nothing is logged. Fails only when the folder
  // cannot be listed (the store then stays empty).
  Result<void, platform::OsError> load();

  // Replaces the send texts of a request; an unknown id is ignored.
  void store_send_texts(std::string_view request_id, SendTexts send_texts);

  const util::Clock& clock() const { return clock_; }

 private:
  struct Slot {
    PendingEntry entry;
    std::optional<std::filesystem::path> file;  // where its copy lies, if anywhere
  };

  std::optional<std::filesystem::path> write_file(const PendingRequest& request) const;
  void delete_file(const std::optional<std::filesystem::path>& file) const;
  void load_entry(const std::filesystem::path& path, util::Clock::TimePoint now);

  // Fixed after construction
  std::filesystem::path folder_;
  const util::Clock& clock_;
  base::AtomicWriter writer_;

  std::mutex mu_;
  std::map<std::string, Slot, std::less<>> entries_;  // Guarded by mu_
};

}  // namespace mireudam::ai::pipeline
