/*
 * Puts each page's JPEG and black runs into one disk file, reads them back and clears away
 * leftover folders. open_scan_page_area sweeps the temporary folder, then makes this program's own
 * folder; if that fails, the error stays in the area and each later write returns it.
 * ScanPageArea::write hands on to ScanPageFolder::write, which returns a shared PageFile carrying
 * two sizes. read_page_file needs those sizes, because the file has no header to tell picture from
 * runs. Clean-up hangs on the destructors of PageFile and ScanPageFolder.
 */
#include "scan/session/page_files.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"
#include "platform/random.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kFolderPrefix = "scan-";
constexpr std::string_view kLockName = "lock";

// Two digits per byte, zero-padded, so byte 10 becomes "0a" and the length is fixed at 32.
std::string random_hex() {
  std::array<std::uint8_t, 16> bytes{};
  platform::SystemRandom random;
  random.fill(bytes);
  std::string out;
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    // Lowest byte first: 300 (0x12C) is stored as 2C 01 00 00, whatever the machine's own byte
    // order.
    out.push_back(static_cast<char>((value >> shift) & 0xFFU));
  }
}

// The caller must make sure that four bytes exist from `at` on; nothing is checked here.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
    // higher bits.
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

Result<void, platform::OsError> write_bytes(platform::FileSystem& files,
                                            const std::filesystem::path& path,
                                            std::string_view bytes) {
  auto file = files.create_file_no_follow(path);
  if (!file) return fail(std::move(file).error());
  if (auto written = (*file)->write_all(bytes); !written) {
    (void)(*file)->close();
    return fail(std::move(written).error());
  }
  // The result of closing counts too, since a write error may show only then.
  return (*file)->close();
}

}  // namespace

// A destructor cannot report a failed removal, so the result is dropped.
PageFile::~PageFile() { (void)files_.remove_file(path_); }

std::string page_file_failure(const platform::OsError& error) {
  return fmt::format("살펴본 쪽을 임시 폴더에 두지 못했습니다: {}", error.describe());
}

Result<std::unique_ptr<ScanPageFolder>, platform::OsError> ScanPageFolder::make(
    const std::filesystem::path& temp_folder) {
  const std::filesystem::path path = temp_folder / (std::string(kFolderPrefix) + random_hex());
  if (auto made = platform::create_private_folder(path); !made) return fail(std::move(made).error());
  auto lock = platform::lock_file_exclusive(path / kLockName);
  // A folder that could not be locked is not kept, so make leaves either a locked folder or an
  // error.
  if (!lock) {
    (void)platform::remove_tree(path);
    return fail(std::move(lock).error().os);
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<ScanPageFolder>(new ScanPageFolder(path, std::move(*lock)));
}

// The body runs before lock_ is destroyed, so another program's sweep finds the folder held while
// it is being emptied.
ScanPageFolder::~ScanPageFolder() { (void)platform::remove_tree(path_); }

Result<std::shared_ptr<const PageFile>> ScanPageFolder::write(
    platform::FileSystem& files, std::string_view jpeg,
    const std::vector<ocr::BlackRun>& runs) const {
  std::string bytes;
  bytes.reserve(jpeg.size() + runs.size() * 12);
  bytes.append(jpeg);
  for (const ocr::BlackRun& run : runs) {
    append_u32(bytes, run.row);
    append_u32(bytes, run.first);
    append_u32(bytes, run.end);
  }
  const std::filesystem::path path = path_ / ("page-" + random_hex());
  if (auto written = write_bytes(files, path, bytes); !written) {
    (void)files.remove_file(path);
    return fail(page_file_failure(written.error()));
  }
  return std::make_shared<const PageFile>(files, path, jpeg.size(), runs.size());
}

Result<PageContents> read_page_file(const PageFile& file) {
  auto bytes = platform::read_file_no_follow(file.path());
  if (!bytes) return fail(page_file_failure(bytes.error()));
  // A JPEG of 1000 bytes with 3 runs must give exactly 1036 bytes. No system call failed on a
  // mismatch, so EIO stands in as the error.
  if (bytes->size() != file.jpeg_bytes() + file.run_count() * 12) {
    return fail(page_file_failure(platform::os_error_from_errno(EIO)));
  }
  PageContents out;
  out.jpeg = bytes->substr(0, file.jpeg_bytes());
  out.runs.reserve(file.run_count());
  for (std::size_t at = file.jpeg_bytes(); at + 12 <= bytes->size(); at += 12) {
    out.runs.push_back({read_u32(*bytes, at), read_u32(*bytes, at + 4), read_u32(*bytes, at + 8)});
  }
  return out;
}

Result<std::shared_ptr<const PageFile>> ScanPageArea::write(
    std::string_view jpeg, const std::vector<ocr::BlackRun>& runs) const {
  if (folder == nullptr || files == nullptr) return fail(page_file_failure(failure));
  return folder->write(*files, jpeg, runs);
}

ScanPageArea open_scan_page_area(const Result<std::filesystem::path, platform::OsError>& temp_folder,
                                 platform::FileSystem& files) {
  ScanPageArea area;
  area.files = &files;
  if (!temp_folder) {
    // The area is still returned, so a missing folder shows up when a page is written, not here.
    area.failure = temp_folder.error();
    return area;
  }
  // A temporary folder named by the settings may not be there yet.
  if (!platform::is_real_folder(*temp_folder)) (void)platform::create_private_folder(*temp_folder);
  // Sweeping before making the folder means the sweep never meets this area's own folder.
  sweep_scan_folders(*temp_folder);
  auto folder = ScanPageFolder::make(*temp_folder);
  if (folder) {
    area.folder = std::move(*folder);
  } else {
    area.failure = std::move(folder).error();
  }
  return area;
}

void sweep_scan_folders(const std::filesystem::path& temp_folder) {
  auto entries = platform::list_directory(temp_folder);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!entry.name.starts_with(kFolderPrefix) || !platform::is_real_folder(entry.path)) continue;
    {
      // The inner block ends the lock's life before the tree is removed. Only kHeld spares a
      // folder; after another lock failure the removal still goes ahead.
      auto lock = platform::lock_file_exclusive(entry.path / kLockName);
      if (!lock && lock.error().failure == platform::LockFailure::kHeld) continue;
    }
    (void)platform::remove_tree(entry.path);
  }
}

}  // namespace mireudam::scan
