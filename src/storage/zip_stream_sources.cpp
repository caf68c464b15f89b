/*
 * Answers libzip's source commands with the program's own file objects. libzip calls a static
 * callback with the pointer given at creation; the callback finds the object, whose handle method
 * switches on the command. ZipOutput gathers written bytes in a buffer and moves them to the file
 * on a full piece, a seek or a commit, while ZipInputs reads many data files through one handle
 * that passes from file to file. A failing call sets error_, which libzip then fetches with
 * ZIP_SOURCE_ERROR, and system errors also go to the shared first error.
 */
#include "storage/zip_stream_sources.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace mireudam::storage::detail {
namespace {

constexpr std::size_t kPieceBytes = 8 * 1024;

// A later error is often only a consequence of the first, so an error already held is not
// overwritten.
void keep_first(FirstOsError& first, const platform::OsError& error) {
  if (!first) first = error;
}

}  // namespace

ZipOutput::ZipOutput(platform::StreamFiles& streams, std::filesystem::path path,
                     FirstOsError& first_error)
    : streams_(streams), path_(std::move(path)), first_error_(first_error) {
  zip_error_init(&error_);
}

ZipOutput::~ZipOutput() { zip_error_fini(&error_); }

zip_source_t* ZipOutput::make_source(zip_error_t* error) {
  return zip_source_function_create(&ZipOutput::callback, this, error);
}

zip_int64_t ZipOutput::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  return static_cast<ZipOutput*>(self)->handle(data, length, cmd);
}

zip_int64_t ZipOutput::handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_BEGIN_WRITE:
      return begin();
    case ZIP_SOURCE_WRITE:
      return write(data, length);
    case ZIP_SOURCE_SEEK_WRITE:
      return seek(data, length);
    case ZIP_SOURCE_TELL_WRITE:
      // The logical position, counting bytes still in the buffer: with buffer_start_ 8192 and 100
      // bytes buffered, libzip is told 8292.
      return static_cast<zip_int64_t>(buffer_start_ + buffer_.size());
    case ZIP_SOURCE_COMMIT_WRITE:
      return commit();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      file_.reset();
      buffer_.clear();
      return 0;
    case ZIP_SOURCE_STAT: {
      // Asked only of an existing archive; this one is always new and empty at the start.
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = end_;
      stat->valid = ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    // Nothing to do for these: the file's life runs from begin to commit or rollback, and the
    // ZipOutput itself belongs to the caller.
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
      return 0;
    default:
      // The archive is never read back while it is written.
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t ZipOutput::begin() {
  auto created = streams_.create_output(path_);
  if (!created) return os_failure(created.error(), ZIP_ER_TMPOPEN);
  file_ = std::move(created).value();
  buffer_.clear();
  buffer_.reserve(kPieceBytes);
  buffer_start_ = 0;
  end_ = 0;
  return 0;
}

zip_int64_t ZipOutput::write(const void* data, zip_uint64_t length) {
  if (!file_) {
    zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
    return -1;
  }
  buffer_.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
  // A write after a seek back overwrites old bytes, so the end moves only when the new position
  // passes it.
  end_ = std::max(end_, buffer_start_ + buffer_.size());
  if (buffer_.size() >= kPieceBytes && !flush()) return -1;
  return static_cast<zip_int64_t>(length);
}

zip_int64_t ZipOutput::seek(void* data, zip_uint64_t length) {
  const zip_int64_t target =
      zip_source_seek_compute_offset(buffer_start_ + buffer_.size(), end_, data, length, &error_);
  if (target < 0) return -1;
  // The buffer holds one unbroken run from buffer_start_, so it must reach the file before the
  // position moves. With 5000 bytes buffered from offset 0 and a seek to 14, the flush writes
  // bytes 0 to 4999, the file moves to 14 and buffer_start_ becomes 14, while end_ stays 5000.
  if (!flush()) return -1;
  if (auto moved = file_->seek(static_cast<std::uint64_t>(target)); !moved) {
    return os_failure(moved.error(), ZIP_ER_SEEK);
  }
  buffer_start_ = static_cast<std::uint64_t>(target);
  return 0;
}

zip_int64_t ZipOutput::commit() {
  // The order matters: buffered bytes must be in the file before sync can force them to disk, and
  // the handle is closed last. It is dropped even when close reports an error.
  if (!flush()) return -1;
  if (auto synced = file_->sync(); !synced) return os_failure(synced.error(), ZIP_ER_WRITE);
  auto closed = file_->close();
  file_.reset();
  if (!closed) return os_failure(closed.error(), ZIP_ER_CLOSE);
  return 0;
}

bool ZipOutput::flush() {
  if (buffer_.empty()) return true;
  if (auto written = file_->write_all(buffer_); !written) {
    os_failure(written.error(), ZIP_ER_WRITE);
    return false;
  }
  buffer_start_ += buffer_.size();
  buffer_.clear();
  return true;
}

// Gives -1, libzip's failure result, so that callers can return it directly; zip_error_set keeps
// libzip's code and the system's code together.
zip_int64_t ZipOutput::os_failure(const platform::OsError& error, int zip_code) {
  keep_first(first_error_, error);
  zip_error_set(&error_, zip_code, error.code);
  return -1;
}

ZipInputs::ZipInputs(platform::StreamFiles& streams, std::size_t count,
                     std::function<std::filesystem::path(std::size_t)> path_of,
                     FirstOsError& first_error)
    : streams_(streams), path_of_(std::move(path_of)), first_error_(first_error) {
  slots_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) slots_.push_back(Slot{this, i});
  zip_error_init(&error_);
}

ZipInputs::~ZipInputs() { zip_error_fini(&error_); }

zip_source_t* ZipInputs::make_source(zip_t* archive, std::size_t index) {
  return zip_source_function(archive, &ZipInputs::callback, &slots_[index]);
}

zip_int64_t ZipInputs::callback(void* slot, void* data, zip_uint64_t length,
                                zip_source_cmd_t cmd) {
  const Slot& the = *static_cast<Slot*>(slot);
  return the.owner->handle(the.index, data, length, cmd);
}

zip_int64_t ZipInputs::handle(std::size_t index, void* data, zip_uint64_t length,
                              zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT:
      return stat(index, data, length);
    case ZIP_SOURCE_OPEN:
      return ensure_open(index) ? 0 : -1;
    case ZIP_SOURCE_READ: {
      if (!ensure_open(index)) return -1;
      // One read hands over at most 8192 bytes even if libzip asks for more; a short count is
      // allowed, and 0 tells it that the file has ended.
      const std::size_t wanted = std::min<std::size_t>(length, kPieceBytes);
      auto got = file_->read(static_cast<char*>(data), wanted);
      if (!got) return os_failure(got.error());
      return static_cast<zip_int64_t>(*got);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      close(index);
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The size, looked at without disturbing the file being copied, so that however early libzip
// asks, no more than one file is open at once.
zip_int64_t ZipInputs::stat(std::size_t index, void* data, zip_uint64_t length) {
  auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
  if (stat == nullptr) return -1;
  std::uint64_t size = size_;
  // For a file other than the open one, a temporary handle is opened just to measure it and closed
  // at the end of this block, so file_ keeps its read position.
  if (!file_ || open_index_ != index) {
    auto opened = open_sized(index, size);
    if (!opened) return os_failure(opened.error());
  }
  zip_stat_init(stat);
  stat->size = size;
  stat->valid = ZIP_STAT_SIZE;
  return sizeof(zip_stat_t);
}

bool ZipInputs::ensure_open(std::size_t index) {
  if (file_ && open_index_ == index) return true;
  // The old file is closed before the new one is opened. If opening fails, file_ stays null, so
  // the next call tries again instead of taking the old file for this index.
  file_.reset();
  auto opened = open_sized(index, size_);
  if (!opened) {
    os_failure(opened.error());
    return false;
  }
  file_ = std::move(opened).value();
  open_index_ = index;
  return true;
}

void ZipInputs::close(std::size_t index) {
  // A late close or free of one source must not shut the file another source has since opened,
  // hence the index test.
  if (open_index_ == index) file_.reset();
}

// `size` is written only on success, so a failed open leaves the caller's value alone.
Result<std::unique_ptr<platform::InputFile>, platform::OsError> ZipInputs::open_sized(
    std::size_t index, std::uint64_t& size) {
  auto opened = streams_.open_input(path_of_(index));
  if (!opened) return fail(std::move(opened).error());
  auto measured = (*opened)->size();
  if (!measured) return fail(std::move(measured).error());
  size = *measured;
  return std::move(opened).value();
}

zip_int64_t ZipInputs::os_failure(const platform::OsError& error) {
  keep_first(first_error_, error);
  zip_error_set(&error_, ZIP_ER_READ, error.code);
  return -1;
}

}  // namespace mireudam::storage::detail
