// The upload store: files the page sends in pieces, kept as `<root>/uploads/<TOKEN>.bin` until
// the material import takes one over, the page discards it or the next start sweeps the folder
// (storage/startup_sweeps.h). An upload file holds exactly the bytes received so far, in order;
// its length is the offset the next piece must start at. Nothing of an upload is written anywhere
// else: the table of uploads (their open files, lengths and running SHA-256 digests) lives only
// in memory, in the one store the application state owns.
//
// Tokens: made as new ULIDs (26 upper-case Crockford base32 characters); accepted as exactly 26
// characters of 0-9 and A-Z in either letter case without I, L, O and U, and always naming the
// file by their upper-case form. One upload holds at most 2 GiB. At most 32 upload files are held
// open; the least recently used one is closed when another is needed and reopened by its next
// piece. Files are created 0600 in a 0700 folder that must be a real folder, never through a link.
//
// Thread rule: thread-safe. The table has one mutex; it is taken after the record store's lock
// when both are held (the material import adopts inside the store's write lock), never before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "storage/material_store.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"
#include "util/sha256.h"

namespace mireudam::storage {

// "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요."
extern const std::string_view kUploadMissing;
// "파일이 너무 커요. 한 파일은 2GB까지 넣을 수 있어요."
extern const std::string_view kUploadTooLarge;

inline constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{2} * 1024 * 1024 * 1024;
inline constexpr std::size_t kMaxOpenUploads = 32;

struct PickedUpload {
  std::string token;
  std::uint64_t size = 0;  // the bytes copied
};

class UploadStore {
 public:
  // `root` is the data root (the trial root in trial mode); `files` creates, opens, renames and
  // removes the upload files. Everything handed in must outlive the store.
  UploadStore(std::filesystem::path root, platform::FileSystem& files, const util::Clock& clock,
              util::RandomSource& random);
  ~UploadStore();
  UploadStore(const UploadStore&) = delete;
  UploadStore& operator=(const UploadStore&) = delete;

  // <root>/uploads/<TOKEN>.bin, or kUploadMissing for a token outside the accepted form.
  Result<std::filesystem::path> upload_file_path(std::string_view token) const;

  // Makes the folder ("파일을 받을 폴더를 만들지 못했어요: {}", also when a file or a link is in
  // its place) and an empty upload file ("파일을 받을 자리를 만들지 못했어요: {}"); answers the
  // new token. On failure no token exists.
  Result<std::string> create_upload();

  // Appends `bytes` when `offset` is the upload's current length L and answers L + their count.
  // Fails with kUploadMissing (bad form, no file), "파일을 받다가 순서가 어긋났어요(L ≠ offset). 다시
  // 넣어 주세요." (nothing written), kUploadTooLarge past 2 GiB (nothing written), the OS text
  // when the end cannot be found, "파일을 저장하지 못했어요: {}" when the write fails: the file is
  // then cut back to L so the same piece can be sent again, and when even that fails the upload
  // is closed and its file removed (the token is unknown from then on).
  Result<std::uint64_t> append_upload_chunk(std::string_view token, std::uint64_t offset,
                                            std::string_view bytes);

  // A range of the upload's file (platform::read_file_range), without the table's lock; any
  // failure is kUploadMissing.
  Result<std::string> read_upload_range(std::string_view token, std::uint64_t offset,
                                        std::uint64_t length) const;

  // Forgets the upload's entry, closing its file; never fails, checks nothing.
  void close_upload(std::string_view token);
  // Closes the upload and removes its file; ignores every failure.
  void discard_upload(std::string_view token);

  // Moves the upload's file to `destination` (its folder made when missing: the OS text alone on
  // failure), by a rename that replaces, else by a copy checked against the upload's digest and
  // the removal of the upload file. Answers the upload's length read before the move. Fails with
  // kUploadMissing (no such upload) or "파일을 보관하지 못했어요: {}" with the destination removed
  // and the upload kept. The table's lock is held from the close through the move, so no piece
  // can slip in between.
  Result<std::uint64_t> adopt_upload(std::string_view token,
                                     const std::filesystem::path& destination);
  // adopt_upload for this token, in the form the material import takes.
  UploadAdopter adopter(std::string token);

  // Copies the file the teacher chose (links followed) into a new upload, which starts closed.
  // Fails with "파일을 열 수 없어요: {}", "파일이 아니에요.", kUploadTooLarge (before any upload
  // is made), the sentences of create_upload, or "파일을 읽지 못했어요: {}" (the upload removed).
  Result<PickedUpload> pick_file_to_upload(const std::filesystem::path& path);

  // The SHA-256 (lower-case hex) of the bytes the upload accepted; none for an unknown token or
  // an upload whose entry was closed. For checks of the store's own bookkeeping.
  std::optional<std::string> upload_digest(std::string_view token) const;
  // How many upload files the table holds open.
  std::size_t open_files() const;

 private:
  struct Entry {
    std::unique_ptr<platform::WritableFile> file;  // null while closed to spare descriptors
    std::uint64_t length = 0;
    util::Sha256 digest;
    std::uint64_t last_used = 0;
  };

  std::filesystem::path uploads_folder() const;
  // The entry of the upload with its file open, reopening (and, for an unknown entry, reading
  // the file once for its digest) as needed; kUploadMissing when there is no file.
  Result<Entry*> open_entry(const std::string& key, const std::filesystem::path& path);
  // Closes the least recently used open file when the limit is reached.
  void make_room_for_one_more();
  void put_entry(const std::string& key, Entry entry);
  Result<std::uint64_t> copy_checked(const std::filesystem::path& from,
                                     const std::filesystem::path& to, std::uint64_t size,
                                     const std::string& digest);

  // Fixed after construction
  const std::filesystem::path root_;
  platform::FileSystem& files_;
  const util::Clock& clock_;
  util::RandomSource& random_;

  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // Guarded by mu_: by the token in upper case
  std::uint64_t use_counter_ = 0;         // Guarded by mu_
};

}  // namespace mireudam::storage
