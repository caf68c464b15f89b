// The two kinds of libzip source the archive writer uses, over the program's own stream files:
// the archive being written (through an 8 KiB write buffer, with the seeks back that libzip makes
// to finish each entry's header) and the data files read into their entries (each opened only
// when libzip asks for it while the archive is closed, read in 8 KiB pieces). Both keep the first system error
// they meet, so the failure sentence can carry the system's own words rather than libzip's.
// Internal to the archive writer. One thread: the one that closes the archive.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/stream_files.h"
#include "util/result.h"

namespace mireudam::storage::detail {

// The first system error of one archive's writing, shared by all its sources.
using FirstOsError = std::optional<platform::OsError>;

// The archive file. Must outlive the zip_t built on its source; commit closes the file after
// forcing it to disk, rollback closes it (the caller removes the file).
class ZipOutput {
 public:
  ZipOutput(platform::StreamFiles& streams, std::filesystem::path path, FirstOsError& first_error);
  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // A new source (reference count 1) that libzip may write the archive through; null when libzip
  // cannot make one.
  zip_source_t* make_source(zip_error_t* error);

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t begin();
  zip_int64_t write(const void* data, zip_uint64_t length);
  zip_int64_t seek(void* data, zip_uint64_t length);
  zip_int64_t commit();
  bool flush();
  zip_int64_t os_failure(const platform::OsError& error, int zip_code);

  platform::StreamFiles& streams_;
  const std::filesystem::path path_;
  FirstOsError& first_error_;
  std::unique_ptr<platform::OutputFile> file_;
  std::string buffer_;              // bytes not yet written, starting at buffer_start_
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_'s first byte
  std::uint64_t end_ = 0;           // the furthest byte written so far
  zip_error_t error_;
};

// The data files of one archive, each read into its own entry. libzip keeps a source for every
// entry until the archive is closed, so each source carries nothing but its file's number: a path
// is made only when the file is opened, and only the file being copied is open. Must outlive the
// zip_t that the sources are added to.
class ZipInputs {
 public:
  // `path_of(i)` is the path of file i, for i below `count`.
  ZipInputs(platform::StreamFiles& streams, std::size_t count,
            std::function<std::filesystem::path(std::size_t)> path_of, FirstOsError& first_error);
  ~ZipInputs();
  ZipInputs(const ZipInputs&) = delete;
  ZipInputs& operator=(const ZipInputs&) = delete;

  // A source of file `index` for `archive`; null when libzip cannot make one.
  zip_source_t* make_source(zip_t* archive, std::size_t index);

 private:
  struct Slot {
    ZipInputs* owner;
    std::size_t index;
  };

  static zip_int64_t callback(void* slot, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t handle(std::size_t index, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t stat(std::size_t index, void* data, zip_uint64_t length);
  bool ensure_open(std::size_t index);
  void close(std::size_t index);
  Result<std::unique_ptr<platform::InputFile>, platform::OsError> open_sized(std::size_t index,
                                                                            std::uint64_t& size);
  zip_int64_t os_failure(const platform::OsError& error);

  platform::StreamFiles& streams_;
  const std::function<std::filesystem::path(std::size_t)> path_of_;
  FirstOsError& first_error_;
  std::vector<Slot> slots_;  // one per file, made up front: libzip holds pointers into it
  std::unique_ptr<platform::InputFile> file_;  // the one file open, if any
  std::size_t open_index_ = 0;
  std::uint64_t size_ = 0;  // of the open file
  zip_error_t error_;
};

}  // namespace mireudam::storage::detail
