/*
 * Reads single payloads out of a page store and writes new stores through a temporary file. A read
 * works backwards from the end of the file: the trailer gives the place of the index, the index
 * gives the place of the payload, and each is checked against the file's size before the next is
 * trusted. A write runs forwards: add appends a payload and notes its position, and finish turns
 * those notes into the index and trailer before the rename. A failing step in add or finish goes
 * through abandon, after which the writer refuses further calls with EBADF.
 */
#include "scan/service/page_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "base/log.h"
#include "platform/read_only_file.h"
#include "storage/material_files.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kTarget = "mireudam::scan::page_store";
constexpr std::string_view kMagic = "MRDPAGE1";
// Both sizes are 4 + 8 + 8 bytes. The field offsets in read_layout and find_entry and the order of
// the puts in finish depend on them, so they change together.
constexpr std::size_t kEntryBytes = 20;
constexpr std::size_t kTrailerBytes = 20;
constexpr std::size_t kBufferBytes = 8192;
// The index is walked in pieces of this many entries, never read whole: a sparse file can meet
// the size rule while claiming billions of them.
constexpr std::uint64_t kIndexPiece = 4096;

// Starts at the highest byte and shifts it up, so the bytes 14 00 00 00 (hex) give 20 on any host
// byte order. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over
// the bits already gathered.
std::uint32_t u32_at(const char* bytes) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[k]);
  return value;
}

std::uint64_t u64_at(const char* bytes) {
  std::uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[k]);
  return value;
}

// The inverse of u32_at: lowest byte first, so 20 becomes 14 00 00 00 (hex).
void put_u32(std::string& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Once read_layout has returned it, index_offset is also the end of the data area, the bound
// read_page_store holds payloads to.
struct Layout {
  std::uint32_t count = 0;
  std::uint64_t index_offset = 0;
};

// The trailer of a file of `size` bytes, checked against the size rule.
std::optional<Layout> read_layout(const platform::ReadOnlyFile& file, std::uint64_t size) {
  // Without this test the unsigned subtraction below would wrap round for a shorter file.
  if (size < kTrailerBytes) return std::nullopt;
  std::array<char, kTrailerBytes> trailer{};
  if (!file.read_exactly_at(size - kTrailerBytes, trailer.data(), trailer.size())) {
    return std::nullopt;
  }
  if (std::string_view(trailer.data() + 12, 8) != kMagic) return std::nullopt;
  Layout layout{u32_at(trailer.data()), u64_at(trailer.data() + 4)};
  // The product cannot overflow: a 32-bit count times 20 stays far below 2^64. The offset is a
  // full 64-bit number from the file, so the sums with it are tested before they are made.
  const std::uint64_t index_bytes = kEntryBytes * static_cast<std::uint64_t>(layout.count);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (layout.index_offset > kMax - index_bytes) return std::nullopt;
  const std::uint64_t index_end = layout.index_offset + index_bytes;
  // Three payloads of 1,000 bytes together put the index at 1000 and its end at 1060, so the file
  // must have exactly 1080 bytes. One byte more or less is refused.
  if (index_end > kMax - kTrailerBytes || index_end + kTrailerBytes != size) return std::nullopt;
  return layout;
}

// The numbers as the index states them, not yet compared with the data area; read_page_store does
// that before it uses them.
struct Found {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The first index entry numbered `entry`; the walk stops at it, sound or not.
std::optional<Found> find_entry(const platform::ReadOnlyFile& file, const Layout& layout,
                                std::uint32_t entry) {
  std::string piece;
  // With 10,000 entries the pieces hold 4,096, 4,096 and 1,808 entries, and one string is reused
  // for them.
  for (std::uint64_t first = 0; first < layout.count; first += kIndexPiece) {
    const std::uint64_t entries = std::min<std::uint64_t>(kIndexPiece, layout.count - first);
    piece.resize(static_cast<std::size_t>(entries * kEntryBytes));
    // The offset cannot wrap, since read_layout has already shown that the whole index lies inside
    // the file.
    if (!file.read_exactly_at(layout.index_offset + first * kEntryBytes, piece.data(),
                              piece.size())) {
      return std::nullopt;
    }
    for (std::size_t k = 0; k < entries; ++k) {
      const char* at = piece.data() + k * kEntryBytes;
      if (u32_at(at) == entry) return Found{u64_at(at + 4), u64_at(at + 12)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> material_page_store_path(const std::filesystem::path& data_dir,
                                                              const storage::Material& material) {
  if (!storage::check_material_id(material.meta.id)) return std::nullopt;
  return storage::page_store_path(data_dir, material.meta.id);
}

std::optional<std::filesystem::path> material_scan_folder_path(
    const std::filesystem::path& data_dir, const storage::Material& material) {
  if (!storage::check_material_id(material.meta.id)) return std::nullopt;
  return storage::scan_folder_path(data_dir, material.meta.id);
}

std::optional<std::string> read_page_store(const std::filesystem::path& path, std::uint32_t entry) {
  auto file = platform::ReadOnlyFile::open_no_follow(path);
  if (!file) return std::nullopt;
  auto size = file->size();
  if (!size) return std::nullopt;
  const auto layout = read_layout(*file, *size);
  if (!layout) return std::nullopt;
  const auto found = find_entry(*file, *layout, entry);
  // The cap comes before the cast to size_t below and limits what a damaged length can make the
  // read allocate.
  if (!found || found->length > kMaxPagePayload) return std::nullopt;
  if (found->offset > std::numeric_limits<std::uint64_t>::max() - found->length) {
    return std::nullopt;
  }
  // The payload may end exactly where the index begins but not reach into it.
  if (found->offset + found->length > layout->index_offset) return std::nullopt;
  auto payload = file->read_at(found->offset, static_cast<std::size_t>(found->length));
  if (!payload) return std::nullopt;
  return std::move(*payload);
}

// ---------------------------------------------------------------------------------------------

PageStoreWriter::PageStoreWriter(platform::FileSystem& files, std::filesystem::path store,
                                 std::filesystem::path temporary,
                                 std::unique_ptr<platform::WritableFile> file)
    : files_(files),
      store_(std::move(store)),
      temporary_(std::move(temporary)),
      file_(std::move(file)) {
  // put keeps the buffer at or below this size, so a single allocation up front is enough.
  buffer_.reserve(kBufferBytes);
}

Result<std::unique_ptr<PageStoreWriter>, platform::OsError> PageStoreWriter::open(
    platform::FileSystem& files, const std::filesystem::path& store) {
  if (store.has_parent_path()) {
    if (auto made = files.create_directories(store.parent_path()); !made) {
      return fail(std::move(made).error());
    }
  }
  std::filesystem::path temporary = store;
  // += extends the file name itself, where /= would add a path component. The temporary thus lies
  // in the store's own folder, and the rename in finish does not cross file systems.
  temporary += ".tmp";
  auto created = files.create_file_no_follow(temporary);
  if (!created) {
    (void)files.remove_file(temporary);
    return fail(std::move(created).error());
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PageStoreWriter>(
      new PageStoreWriter(files, store, std::move(temporary), std::move(*created)));
}

PageStoreWriter::~PageStoreWriter() {
  // finish and abandon both set done_, so this cleans up only after a writer dropped midway; the
  // empty error is thrown away.
  if (!done_) (void)abandon(platform::OsError{});
}

// Hands back the error it was given, so a caller can clean up and return in one statement; a
// failed removal does not replace that error. The file object is released before the removal
// because some systems refuse to delete an open file.
Result<void, platform::OsError> PageStoreWriter::abandon(platform::OsError error) {
  done_ = true;
  file_.reset();
  (void)files_.remove_file(temporary_);
  return fail(std::move(error));
}

// The buffer is emptied even when the write fails. Nothing retries it: the error travels through
// put to add or finish, and both abandon the writer.
Result<void, platform::OsError> PageStoreWriter::flush() {
  if (buffer_.empty()) return {};
  auto written = file_->write_all(buffer_);
  buffer_.clear();
  return written;
}

// Through the buffer: a piece that does not fit flushes it first, and one at least as large as
// the buffer goes to the file directly.
Result<void, platform::OsError> PageStoreWriter::put(std::string_view bytes) {
  // With 8,000 bytes waiting, a piece of 300 makes 8,300, so the 8,000 are written and the 300
  // wait in their place. A piece of 8,192 or more always exceeds the limit if anything is waiting,
  // so the direct write below cannot overtake earlier bytes.
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= kBufferBytes) return file_->write_all(bytes);
  buffer_.append(bytes);
  return {};
}

Result<void, platform::OsError> PageStoreWriter::add(std::uint32_t entry,
                                                     std::string_view payload) {
  if (done_) return fail(platform::os_error_from_errno(EBADF));
  // position_ counts bytes handed over, whether they are still in the buffer or already written,
  // so it is the payload's final offset in the file.
  index_.push_back(IndexEntry{entry, position_, payload.size()});
  if (auto written = put(payload); !written) return abandon(std::move(written).error());
  position_ += payload.size();
  return {};
}

Result<void, platform::OsError> PageStoreWriter::finish() {
  if (done_) return fail(platform::os_error_from_errno(EBADF));
  std::string tail;
  tail.reserve(index_.size() * kEntryBytes + kTrailerBytes);
  for (const IndexEntry& entry : index_) {
    put_u32(tail, entry.page);
    put_u64(tail, entry.offset);
    put_u64(tail, entry.length);
  }
  put_u32(tail, static_cast<std::uint32_t>(index_.size()));
  // The index follows the last payload directly, so the total of the payload lengths is its
  // offset. With no payloads this is 0 and the store is the 20-byte trailer alone, which
  // read_layout accepts.
  put_u64(tail, position_);
  tail.append(kMagic);
  // Each step runs only if the one before it succeeded. The sync has to precede the rename, or a
  // crash could leave the store's name on a file whose contents never reached the disk.
  Result<void, platform::OsError> done = put(tail);
  if (done) done = flush();
  if (done) done = file_->sync();
  if (done) done = file_->close();
  if (done) done = files_.rename_replace(temporary_, store_);
  if (!done) return abandon(std::move(done).error());
  // From here the rename has happened and the temporary name is gone, so the destructor must have
  // nothing left to remove.
  done_ = true;
  file_.reset();
  // A bare file name has an empty parent path; the current folder is then the one to flush.
  const std::filesystem::path folder =
      store_.has_parent_path() ? store_.parent_path() : std::filesystem::path(".");
  if (auto flushed = files_.sync_folder(folder); !flushed) {
    log::warn(kTarget, fmt::format("폴더를 디스크에 반영하지 못했습니다: {} ({})", folder.string(),
                                   flushed.error().describe()));
  }
  return {};
}

}  // namespace mireudam::scan
