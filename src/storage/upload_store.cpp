/*
 * Receives files in pieces, keeps a running digest of each and hands the finished file over to its
 * final place. Every public call naming a token goes through the same upper-case form, so file
 * name and table key agree. The file on disk decides how long an upload is; the table only caches
 * an open handle, length and digest, and a lost entry is rebuilt by reading the file. Private
 * helpers that touch the table expect mu_ to be held already, while the public methods take it
 * themselves, so those must not be called with it held.
 */
#include "storage/upload_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_access.h"
#include "platform/file_range.h"
#include "platform/path_removal.h"
#include "platform/stream_files.h"
#include "util/ulid.h"

namespace mireudam::storage {

const std::string_view kUploadMissing = "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.";
const std::string_view kUploadTooLarge = "파일이 너무 커요. 한 파일은 2GB까지 넣을 수 있어요.";

namespace {

constexpr std::size_t kTokenLength = 26;
// Files are read through one buffer of 1 MiB, so memory use stays the same however large the file
// is.
constexpr std::size_t kCopyPiece = 1024 * 1024;

// The token in upper case when it has the accepted form; none otherwise.
std::optional<std::string> canonical_token(std::string_view token) {
  if (token.size() != kTokenLength) return std::nullopt;
  std::string upper(token);
  for (char& c : upper) {
    // Upper-casing comes before the check, so a lower-case i, l, o or u is refused like its
    // capital. Dots and separators fail too, which keeps the name built from a token inside the
    // uploads folder.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
    if (!digit && !letter) return std::nullopt;
  }
  return upper;
}

// The key an entry is kept under: the accepted form in upper case, else the token as given
// (close_upload checks nothing; such a key never has an entry).
std::string table_key(std::string_view token) {
  auto canonical = canonical_token(token);
  return canonical ? std::move(*canonical) : std::string(token);
}

// Length and digest of bytes that went by; digest_file returns it as well, though it copies
// nothing.
struct Copied {
  std::uint64_t length = 0;
  util::Sha256 digest;
};

// Reads the file `path` piece by piece for its length and digest.
Result<Copied, platform::OsError> digest_file(const std::filesystem::path& path) {
  auto input = platform::local_stream_files().open_input(path);
  if (!input) return fail(std::move(input).error());
  Copied seen;
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    auto got = (*input)->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return seen;
    seen.digest.update(std::string_view(buffer.data(), *got));
    seen.length += *got;
  }
}

// Copies `from` over `to` (created or emptied, never through a link), hashing what it copies.
// Stops with EFBIG when more than `limit` bytes come.
Result<Copied, platform::OsError> copy_file(platform::FileSystem& files,
                                      const std::filesystem::path& from,
                                      const std::filesystem::path& to, std::uint64_t limit) {
  auto input = platform::local_stream_files().open_input(from);
  if (!input) return fail(std::move(input).error());
  auto output = files.create_file_no_follow(to);
  if (!output) return fail(std::move(output).error());
  Copied copied;
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    auto got = (*input)->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    // Checked before the write, so the destination never receives more than `limit` bytes. Exactly
    // `limit` bytes still pass.
    if (copied.length + *got > limit) {
      return fail(platform::os_error_from_errno(EFBIG));
    }
    const std::string_view piece(buffer.data(), *got);
    if (auto written = (*output)->write_all(piece); !written) {
      return fail(std::move(written).error());
    }
    copied.digest.update(piece);
    copied.length += *got;
  }
  // Closed explicitly because an error reported only at close must fail the copy; leaving it to
  // the destructor would lose that error.
  if (auto closed = (*output)->close(); !closed) {
    return fail(std::move(closed).error());
  }
  return copied;
}

std::string keep_failed(std::string_view reason) {
  return fmt::format("파일을 보관하지 못했어요: {}", reason);
}

}  // namespace

UploadStore::UploadStore(std::filesystem::path root, platform::FileSystem& files,
                         const util::Clock& clock, util::RandomSource& random)
    : root_(std::move(root)), files_(files), clock_(clock), random_(random) {}

UploadStore::~UploadStore() = default;

std::filesystem::path UploadStore::uploads_folder() const { return root_ / "uploads"; }

Result<std::filesystem::path> UploadStore::upload_file_path(std::string_view token) const {
  auto canonical = canonical_token(token);
  if (!canonical) return fail(std::string(kUploadMissing));
  return uploads_folder() / (*canonical + ".bin");
}

Result<std::string> UploadStore::create_upload() {
  const std::filesystem::path folder = uploads_folder();
  auto made = files_.create_directories(folder);
  // Creating the folder can succeed when the path is a link to a folder. Turning that case into
  // ENOTDIR sends it through the same failure sentence below.
  if (made && !platform::is_real_folder(folder)) made = fail(platform::os_error_from_errno(ENOTDIR));
  if (!made) {
    return fail(fmt::format("파일을 받을 폴더를 만들지 못했어요: {}", made.error().describe()));
  }
  std::string token = util::new_ulid(clock_, random_);
  auto file = files_.create_file_no_follow(folder / (token + ".bin"));
  if (!file) {
    return fail(fmt::format("파일을 받을 자리를 만들지 못했어요: {}", file.error().describe()));
  }
  // Length 0 and a fresh digest already describe the empty file, so the first piece needs no
  // reading back.
  Entry entry;
  entry.file = std::move(*file);
  std::lock_guard lock(mu_);
  make_room_for_one_more();
  put_entry(token, std::move(entry));
  return token;
}

// Call with mu_ held. Only the handle is dropped: the entry keeps its length and digest, so a
// later reopen need not hash the file again. With 32 open, one is closed and the newcomer makes 32
// again.
void UploadStore::make_room_for_one_more() {
  std::size_t open = 0;
  Entry* oldest = nullptr;
  for (auto& [key, entry] : entries_) {
    if (!entry.file) continue;
    ++open;
    if (oldest == nullptr || entry.last_used < oldest->last_used) oldest = &entry;
  }
  if (open >= kMaxOpenUploads && oldest != nullptr) oldest->file.reset();
}

void UploadStore::put_entry(const std::string& key, Entry entry) {
  // A counter rather than the clock orders the uses: it gives no ties and does not move when the
  // system time is changed.
  entry.last_used = ++use_counter_;
  entries_.insert_or_assign(key, std::move(entry));
}

// Call with mu_ held, and use the returned pointer only until it is released, since another thread
// may then erase the entry. Inserting other entries does not move it, as std::map nodes stay in
// place.
Result<UploadStore::Entry*> UploadStore::open_entry(const std::string& key,
                                                    const std::filesystem::path& path) {
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.file) {
    found->second.last_used = ++use_counter_;
    return &found->second;
  }
  make_room_for_one_more();
  auto file = files_.open_file_no_follow(path);
  if (!file) return fail(std::string(kUploadMissing));
  // An entry that was merely closed to make room skips this block and keeps its cached length and
  // digest.
  if (found == entries_.end()) {
    // An upload whose entry was removed: its digest is read once from what the file holds.
    auto seen = digest_file(path);
    if (!seen) return fail(std::string(kUploadMissing));
    Entry entry;
    entry.length = seen->length;
    entry.digest = std::move(seen->digest);
    found = entries_.insert_or_assign(key, std::move(entry)).first;
  }
  found->second.file = std::move(*file);
  found->second.last_used = ++use_counter_;
  return &found->second;
}

Result<std::uint64_t> UploadStore::append_upload_chunk(std::string_view token,
                                                       std::uint64_t offset,
                                                       std::string_view bytes) {
  auto path = upload_file_path(token);
  if (!path) return fail(std::move(path).error());
  const std::string key = table_key(token);
  std::lock_guard lock(mu_);
  auto opened = open_entry(key, *path);
  if (!opened) return fail(std::move(opened).error());
  Entry& entry = **opened;
  // The real end of the file, not the cached length, is compared with the offset. If the file
  // holds 1000 bytes, a piece sent for 900 is refused, so a repeated piece cannot be stored twice.
  auto end = entry.file->seek_to_end();
  if (!end) return fail(end.error().describe());
  const std::uint64_t length = *end;
  if (offset != length) {
    return fail(fmt::format("파일을 받다가 순서가 어긋났어요({} ≠ {}). 다시 넣어 주세요.", length,
                            offset));
  }
  // The limit is compared by subtraction, with `length` capped first so the unsigned result cannot
  // wrap. At length 2147483000 there is room for 648 bytes: a piece of 648 passes, one of 649 is
  // refused.
  if (bytes.size() > kMaxUploadBytes - std::min(length, kMaxUploadBytes)) {
    return fail(std::string(kUploadTooLarge));
  }
  if (length != entry.length) {
    // The file changed behind the table's back: its digest is taken again from what it holds.
    auto seen = digest_file(*path);
    if (!seen) return fail(std::string(kUploadMissing));
    entry.length = seen->length;
    entry.digest = std::move(seen->digest);
  }
  if (auto written = entry.file->write_all(bytes); !written) {
    const std::string sentence =
        fmt::format("파일을 저장하지 못했어요: {}", written.error().describe());
    // A failed write may have left part of the piece behind. Cutting back to `length` restores the
    // offset the sender expects; the digest needs no repair because it has not been updated yet.
    if (!entry.file->truncate(length)) {
      entries_.erase(key);
      (void)files_.remove_file(*path);
    }
    return fail(sentence);
  }
  // Length and digest advance only after the whole piece is written, so they describe the same
  // bytes as the file.
  entry.length = length + bytes.size();
  entry.digest.update(bytes);
  return entry.length;
}

Result<std::string> UploadStore::read_upload_range(std::string_view token, std::uint64_t offset,
                                                   std::uint64_t length) const {
  auto path = upload_file_path(token);
  if (!path) return fail(std::move(path).error());
  // Read by path rather than through the table, so it also works for an upload whose entry is
  // closed or gone.
  auto bytes = platform::read_file_range(*path, offset, length);
  if (!bytes) return fail(std::string(kUploadMissing));
  return std::move(bytes).value();
}

void UploadStore::close_upload(std::string_view token) {
  std::lock_guard lock(mu_);
  entries_.erase(table_key(token));
}

void UploadStore::discard_upload(std::string_view token) {
  // close_upload locks and releases mu_ itself. The mutex is not recursive, so this must run
  // without holding it.
  close_upload(token);
  auto path = upload_file_path(token);
  if (!path) return;
  (void)files_.remove_file(*path);
}

Result<std::uint64_t> UploadStore::adopt_upload(std::string_view token,
                                                const std::filesystem::path& destination) {
  const std::string key = table_key(token);
  std::lock_guard lock(mu_);
  // The digest is saved before the entry is erased, and erasing closes the file ahead of the move.
  // If the adoption fails later, the next piece rebuilds the entry from the file.
  std::optional<std::string> digest;
  if (auto found = entries_.find(key); found != entries_.end()) {
    digest = found->second.digest.hex_digest();
    entries_.erase(found);
  }
  auto path = upload_file_path(token);
  if (!path) return fail(std::move(path).error());
  if (!platform::is_plain_file(*path)) return fail(std::string(kUploadMissing));
  auto size = platform::file_size(*path);
  if (!size) return fail(std::string(kUploadMissing));
  if (destination.has_parent_path()) {
    auto made = files_.create_directories(destination.parent_path());
    if (!made) return fail(made.error().describe());
  }
  // A rename moves the file without reading its contents, so comparing the size is the only check
  // on this path. When it fails, for example across file systems, the checked copy below takes
  // over.
  if (files_.rename_replace(*path, destination)) {
    auto moved = platform::file_size(destination);
    if (moved && *moved == *size) return *size;
    // Never expected of a rename; the file goes back so the upload is not lost.
    if (!files_.rename_replace(destination, *path)) (void)files_.remove_file(destination);
    return fail(keep_failed(fmt::format("옮긴 파일의 크기가 다릅니다({} ≠ {})",
                                        moved ? *moved : 0, *size)));
  }
  // With no entry there is no accepted digest, so the upload file is hashed now, before copying,
  // to give the copy something to be compared with.
  if (!digest) {
    auto seen = digest_file(*path);
    if (!seen) return fail(keep_failed(seen.error().describe()));
    digest = seen->digest.hex_digest();
  }
  // The upload file is removed only after the copy has been verified; until then a failure leaves
  // it in place for another try.
  auto copied = copy_checked(*path, destination, *size, *digest);
  if (!copied) return copied;
  (void)files_.remove_file(*path);
  return *size;
}

Result<std::uint64_t> UploadStore::copy_checked(const std::filesystem::path& from,
                                                const std::filesystem::path& to,
                                                std::uint64_t size, const std::string& digest) {
  // The digest gathered while copying is not used here. It would only prove what was read from the
  // source, so the destination is read again instead.
  auto copied = copy_file(files_, from, to, kMaxUploadBytes);
  std::optional<std::string> reason;
  if (!copied) {
    reason = copied.error().describe();
  } else {
    // What the destination holds, read back, must be exactly what the upload accepted.
    auto landed = digest_file(to);
    if (!landed) {
      reason = landed.error().describe();
    } else if (landed->length != size || landed->digest.hex_digest() != digest) {
      reason = fmt::format("복사한 파일이 원래 파일과 다릅니다({} ≠ {}바이트)", landed->length,
                           size);
    }
  }
  if (reason) {
    (void)files_.remove_file(to);
    return fail(keep_failed(*reason));
  }
  return size;
}

UploadAdopter UploadStore::adopter(std::string token) {
  // The function owns its token but holds a bare pointer to this store, so the store must outlive
  // it.
  return [this, token = std::move(token)](const std::filesystem::path& destination) {
    return adopt_upload(token, destination);
  };
}

Result<PickedUpload> UploadStore::pick_file_to_upload(const std::filesystem::path& path) {
  auto status = platform::path_status(path);
  if (!status) return fail(fmt::format("파일을 열 수 없어요: {}", status.error().describe()));
  if (status->kind != platform::PathKind::kFile) return fail("파일이 아니에요.");
  // An early answer from the reported size; the copy enforces the same limit again on the bytes
  // that really come.
  if (status->size > kMaxUploadBytes) return fail(std::string(kUploadTooLarge));
  auto token = create_upload();
  if (!token) return fail(std::move(token).error());
  // Dropping the entry closes the empty file, since copy_file opens it anew. The copy then runs
  // without mu_, so a large file does not hold up other uploads.
  close_upload(*token);
  const std::filesystem::path upload = uploads_folder() / (*token + ".bin");
  auto copied = copy_file(files_, path, upload, kMaxUploadBytes);
  if (!copied) {
    (void)files_.remove_file(upload);
    // Reached when the file grew past the limit after its size was checked.
    if (copied.error().code == EFBIG) return fail(std::string(kUploadTooLarge));
    return fail(fmt::format("파일을 읽지 못했어요: {}", copied.error().describe()));
  }
  Entry entry;
  entry.length = copied->length;
  entry.digest = std::move(copied->digest);
  {
    std::lock_guard lock(mu_);
    // Stored with no open file, so it does not count towards the 32; the next piece reopens it
    // with length and digest already known.
    put_entry(*token, std::move(entry));
  }
  // Only the digest was moved out of `copied`, so its length is still valid here.
  return PickedUpload{std::move(*token), copied->length};
}

std::optional<std::string> UploadStore::upload_digest(std::string_view token) const {
  std::lock_guard lock(mu_);
  auto found = entries_.find(table_key(token));
  if (found == entries_.end()) return std::nullopt;
  // Covers the bytes accepted so far; the upload can go on receiving pieces afterwards.
  return found->second.digest.hex_digest();
}

std::size_t UploadStore::open_files() const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& item) { return item.second.file != nullptr; }));
}

}  // namespace mireudam::storage
