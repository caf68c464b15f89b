/*
 * Keeps a map of requests in step with one JSON file each: save writes the file and then fills the
 * map slot, while remove empties the slot and then deletes the file that slot recorded. Expiry is
 * judged against the injected clock at the moment of a call, and get and purge_expired drop stale
 * requests through remove. load rebuilds slots from the files alone, so their send texts stay
 * absent until store_send_texts supplies them.
 */
#include "providers/pending_store.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"

namespace mireudam::ai::pipeline {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::pending";

}  // namespace

AiError request_gone_error() {
  return AiError{AiErrorCode::kRequestExpired,
                 "요청이 만료되었거나 이미 끝났습니다. 다시 준비해 주세요.", std::nullopt, false,
                 AiAction::kRetry};
}

PendingStore::PendingStore(std::filesystem::path folder, const util::Clock& clock,
                           platform::FileSystem& files, platform::Sleeper& sleeper)
    : folder_(std::move(folder)), clock_(clock), writer_(files, sleeper) {}

std::optional<std::filesystem::path> PendingStore::write_file(
    const PendingRequest& request) const {
  // An id that gives no file name is never joined to the folder path; like an empty folder, it
  // leaves the request in memory only.
  if (folder_.empty() || !gives_file_name(request.request_id)) return std::nullopt;
  const std::filesystem::path path = folder_ / (request.request_id + ".json");
  auto written = writer_.write(path, pending_request_file_text(request));
  if (!written) {
    log::warn(kTarget, fmt::format("ai-pending 저장 실패: {}", written.error().describe()),
              {{"request_id", request.request_id}});
    return std::nullopt;
  }
  return path;
}

void PendingStore::delete_file(const std::optional<std::filesystem::path>& file) const {
  if (file) (void)writer_.file_system().remove_file(*file);
}

void PendingStore::save(PendingRequest request, SendTexts send_texts) {
  std::optional<std::filesystem::path> file = write_file(request);
  // The key is copied first because the call below moves request into the Slot, after which its
  // request_id could already be empty.
  std::string id = request.request_id;
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(std::move(id),
                            Slot{{std::move(request), std::move(send_texts)}, std::move(file)});
}

Result<PendingEntry, AiError> PendingStore::get(std::string_view request_id) {
  std::optional<PendingEntry> copy;
  {
    std::lock_guard lock(mu_);
    auto found = entries_.find(request_id);
    if (found != entries_.end()) copy = found->second.entry;
  }
  if (!copy) return fail(request_gone_error());
  // Tested only after the lock is released: remove locks mu_ itself, and std::mutex cannot be
  // taken twice by one thread.
  if (is_expired(copy->request, clock_.now())) {
    remove(request_id);
    return fail(request_gone_error());
  }
  return std::move(*copy);
}

void PendingStore::remove(std::string_view request_id) {
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard lock(mu_);
    auto found = entries_.find(request_id);
    if (found == entries_.end()) return;
    // The path is taken out before erase destroys the slot, so the file can be deleted once the
    // lock is gone.
    file = std::move(found->second.file);
    entries_.erase(found);
  }
  delete_file(file);
}

std::size_t PendingStore::purge_expired() {
  const util::Clock::TimePoint now = clock_.now();
  // Ids are collected first because remove locks mu_ and erases from the map, neither of which may
  // happen inside the loop over it.
  std::vector<std::string> expired;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, slot] : entries_) {
      if (is_expired(slot.entry.request, now)) expired.push_back(id);
    }
  }
  for (const std::string& id : expired) remove(id);
  return expired.size();
}

void PendingStore::store_send_texts(std::string_view request_id, SendTexts send_texts) {
  std::lock_guard lock(mu_);
  auto found = entries_.find(request_id);
  if (found != entries_.end()) found->second.entry.send_texts = std::move(send_texts);
}

Result<void, platform::OsError> PendingStore::load() {
  if (folder_.empty()) return {};
  auto listing = platform::list_directory(folder_);
  if (!listing) return fail(std::move(listing).error());
  const util::Clock::TimePoint now = clock_.now();
  std::lock_guard lock(mu_);
  for (const platform::DirectoryEntry& entry : *listing) {
    if (entry.kind != platform::EntryKind::kRegularFile) continue;
    const std::string extension = std::filesystem::path(entry.name).extension().string();
    // Only the last suffix counts: "a.json.tmp" has extension ".tmp", so an interrupted write is
    // deleted here and never parsed as a request.
    if (extension == ".tmp") {
      delete_file(entry.path);
    } else if (extension == ".json") {
      load_entry(entry.path, now);
    }
  }
  return {};
}

// Called with mu_ held, from load() only.
void PendingStore::load_entry(const std::filesystem::path& path, util::Clock::TimePoint now) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    delete_file(path);
    return;
  }
  auto request = read_pending_request(*bytes);
  if (!request || is_expired(*request, now)) {
    delete_file(path);
    return;
  }
  std::string id = request->request_id;
  // The key is the id inside the file, not the file's name; the path is kept so that remove
  // deletes the file actually read.
  entries_.insert_or_assign(std::move(id), Slot{{std::move(*request), std::nullopt}, path});
}

}  // namespace mireudam::ai::pipeline
