/*
 * Implements the ZIP reader interfaces on libzip. Opening goes from a file or a buffer to a libzip
 * source, then to an archive, then to a reader that owns it. Ownership moves along at each step,
 * so the cleanup after a failure depends on how far the opening came. Entry streams borrow from
 * the archive and must be destroyed before the reader.
 */
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/os_error.h"
#include "platform/zip_reader.h"

namespace mireudam::platform {
namespace {

// Owns one open libzip entry. Copying is deleted because two owners would close the same handle
// twice.
class LibzipEntryStream final : public ZipEntryStream {
 public:
  explicit LibzipEntryStream(zip_file_t* file) : file_(file) {}
  ~LibzipEntryStream() override { zip_fclose(file_); }
  LibzipEntryStream(const LibzipEntryStream&) = delete;
  LibzipEntryStream& operator=(const LibzipEntryStream&) = delete;

  Result<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
    const zip_int64_t got = zip_fread(file_, buffer, capacity);
    // libzip reports a failed read or a checksum mismatch as a negative count; the text is copied
    // because it belongs to the file handle.
    if (got < 0) return fail(std::string(zip_file_strerror(file_)));
    return static_cast<std::size_t>(got);
  }

 private:
  zip_file_t* file_;
};

class LibzipReader final : public ZipReader {
 public:
  LibzipReader(zip_t* archive, std::unique_ptr<std::string> bytes)
      : archive_(archive), bytes_(std::move(bytes)) {}
  // zip_discard() closes the archive without writing anything. It runs before the members are
  // destroyed, so `bytes_` is still there while libzip lets go of the buffer.
  ~LibzipReader() override { zip_discard(archive_); }
  LibzipReader(const LibzipReader&) = delete;
  LibzipReader& operator=(const LibzipReader&) = delete;

  std::uint64_t entry_count() const override {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
  }

  std::optional<std::uint64_t> find(std::string_view name) const override {
    // The raw flag compares the bytes stored in the archive, without converting their encoding.
    // The copy into a string supplies the terminating zero that a string_view may lack.
    const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
  }

  Result<ZipEntry, std::string> open_entry(std::uint64_t index) override {
    // The guess flag is what turns names that are not UTF-8 into UTF-8. An index past the end
    // yields null here and so becomes an error.
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) return fail(std::string(zip_strerror(archive_)));
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) return fail(std::string(zip_strerror(archive_)));
    ZipEntry entry;
    entry.name = name;
    // Judged by the last character alone: "a/b/" and "a\" are folders, "a/b" is not. The empty
    // check is needed because back() on an empty string is undefined.
    entry.is_folder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.stream = std::make_unique<LibzipEntryStream>(file);
    return entry;
  }

 private:
  zip_t* archive_;
  std::unique_ptr<std::string> bytes_;  // the archive itself, for a reader over memory
};

// Opens the archive over `source`, which it then owns; frees the source on failure.
Result<std::unique_ptr<ZipReader>, ZipOpenError> open_over(zip_source_t* source,
                                                           std::unique_ptr<std::string> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // On success the archive owns the source. On failure the source still belongs to this function,
  // which frees it, and with it the FILE it may hold.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return fail(ZipOpenError{ZipOpenError::Step::kArchive, std::move(text)});
  }
  zip_error_fini(&error);
  return std::unique_ptr<ZipReader>(std::make_unique<LibzipReader>(archive, std::move(bytes)));
}

// Builds the error for a source that could not be created and releases `error`, so callers must
// not finish it again. The text is copied first because it may belong to `error`.
Result<zip_source_t*, ZipOpenError> source_failure(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return fail(ZipOpenError{ZipOpenError::Step::kArchive, std::move(text)});
}

}  // namespace

Result<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_file(const std::filesystem::path& path) {
  // Our own close-on-exec descriptor: the library's own opening would leak into child processes.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(ZipOpenError{ZipOpenError::Step::kFile, last_os_error().describe()});
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    // Saved before close() can change errno. Until fdopen() succeeds the descriptor is still ours
    // to close.
    const OsError error = last_os_error();
    ::close(fd);
    return fail(ZipOpenError{ZipOpenError::Step::kFile, error.describe()});
  }
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 mean the whole file. From here the source owns `file` and closes it when
  // freed; only if creation fails is it closed by hand.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    return fail(source_failure(error).error());
  }
  zip_error_fini(&error);
  return open_over(source, nullptr);
}

Result<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_bytes(std::string bytes) {
  // libzip keeps a pointer to these bytes. Holding the string on the heap keeps that address fixed
  // when ownership moves to the reader; moving a short string itself would move its characters.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which belongs to the string.
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  if (source == nullptr) return fail(source_failure(error).error());
  zip_error_fini(&error);
  return open_over(source, std::move(owned));
}

}  // namespace mireudam::platform
