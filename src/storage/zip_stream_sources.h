// The two kinds of libzip source the archive writer uses, over the program's own stream files:
// the archive being written (through an 8 KiB write buffer, with the seeks back that libzip makes
// to finish each entry's header) and one data file read into an entry (opened only when libzip
// asks for it while the archive is closed, read in 8 KiB pieces). Both keep the first system error
// they meet, so the failure sentence can carry the system's own words rather than libzip's.
// Internal to the archive writer. One thread: the one that closes the archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "platform/stream_files.h"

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

// One data file. Must outlive the zip_t that the source is added to.
class ZipInput {
 public:
  ZipInput(platform::StreamFiles& streams, std::filesystem::path path, FirstOsError& first_error);
  ~ZipInput();
  ZipInput(const ZipInput&) = delete;
  ZipInput& operator=(const ZipInput&) = delete;

  zip_source_t* make_source(zip_t* archive);

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  bool ensure_open();
  zip_int64_t os_failure(const platform::OsError& error);

  platform::StreamFiles& streams_;
  const std::filesystem::path path_;
  FirstOsError& first_error_;
  std::unique_ptr<platform::InputFile> file_;
  std::uint64_t size_ = 0;
  zip_error_t error_;
};

}  // namespace mireudam::storage::detail
