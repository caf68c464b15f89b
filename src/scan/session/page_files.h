// The page files of the live scan sessions. A read page is kept on disk, not in memory: each
// stored page is one file in the program's scan folder, the page JPEG followed by its black runs
// as little-endian u32 triples (row, first column, end column), nothing else. The scan folder is
// `<private temporary folder>/scan-<32 hex digits>/` (0700), made when the state starts, holding a
// file `lock` that stays locked for the life of the state; page files are 0600 with random names.
// Nothing here ever touches the data folder, and nothing survives the program: the next start
// removes every scan folder whose lock is free (its program has ended).
// A PageFile is shared by whoever holds it (a session entry, a copy taken for a preview) and
// removes its file when the last holder lets go. Thread rule: any thread; a folder's write() may
// run on several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture_paint.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::scan {

// One stored page; the file goes when the object does.
class PageFile {
 public:
  PageFile(platform::FileSystem& files, std::filesystem::path path, std::uint64_t jpeg_bytes,
           std::uint64_t run_count)
      : files_(files), path_(std::move(path)), jpeg_bytes_(jpeg_bytes), run_count_(run_count) {}
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t jpeg_bytes() const { return jpeg_bytes_; }
  std::uint64_t run_count() const { return run_count_; }

 private:
  platform::FileSystem& files_;
  const std::filesystem::path path_;
  const std::uint64_t jpeg_bytes_;
  const std::uint64_t run_count_;
};

struct PageContents {
  std::string jpeg;
  std::vector<ocr::BlackRun> runs;
};

// "살펴본 쪽을 임시 폴더에 두지 못했습니다: {}" with the OS error.
std::string page_file_failure(const platform::OsError& error);

class ScanPageFolder {
 public:
  // Makes a new scan folder in `temp_folder` and locks it.
  static Result<std::unique_ptr<ScanPageFolder>, platform::OsError> make(
      const std::filesystem::path& temp_folder);

  // Removes the folder with whatever page files are left in it, then lets the lock go.
  ~ScanPageFolder();
  ScanPageFolder(const ScanPageFolder&) = delete;
  ScanPageFolder& operator=(const ScanPageFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes one page file through `files` (which must outlive the file). Fails with
  // page_file_failure; a half-written file is removed again.
  Result<std::shared_ptr<const PageFile>> write(platform::FileSystem& files, std::string_view jpeg,
                                                const std::vector<ocr::BlackRun>& runs) const;

 private:
  ScanPageFolder(std::filesystem::path path, platform::FileLock lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}

  const std::filesystem::path path_;
  platform::FileLock lock_;
};

// Where this program's page files go: its scan folder, or why there is none (then every page
// fails to be stored), and the file system the files are written through.
struct ScanPageArea {
  std::unique_ptr<ScanPageFolder> folder;
  platform::OsError failure;  // when there is no folder
  platform::FileSystem* files = nullptr;

  // Writes one page file; fails with page_file_failure.
  Result<std::shared_ptr<const PageFile>> write(std::string_view jpeg,
                                                const std::vector<ocr::BlackRun>& runs) const;
};

// The scan folder made in `temp_folder` (which is made private when missing), after removing the
// folders that ended programs left there.
ScanPageArea open_scan_page_area(const Result<std::filesystem::path, platform::OsError>& temp_folder,
                                 platform::FileSystem& files);

// The JPEG and the runs of a stored page; fails with page_file_failure when the file cannot be
// read, or with the same sentence for a file of another size than recorded.
Result<PageContents> read_page_file(const PageFile& file);

// Removes every `scan-*` folder in `temp_folder` whose lock can be taken, with its files; a folder
// whose lock another running program holds stays. Never fails.
void sweep_scan_folders(const std::filesystem::path& temp_folder);

}  // namespace mireudam::scan
