/*
 * Fetches one finished page's JPEG bytes, trying the page store first and the scan folder second.
 * Each failure on the way just moves on to the next source, and one sentence is returned when both
 * have nothing.
 */
#include "scan/service/masked_pages.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "platform/read_only_file.h"
#include "scan/service/page_store.h"

namespace mireudam::scan {

const std::string_view kNoMaskedPage = "가린 쪽 그림이 없어요. 다시 살펴봐 주세요.";

namespace {

std::optional<std::string> read_scan_folder_page(const std::filesystem::path& folder,
                                                 std::uint32_t page) {
  auto file =
      platform::ReadOnlyFile::open_in_folder_no_follow(folder, fmt::format("p{:03}.jpg", page));
  if (!file) return std::nullopt;
  auto size = file->size();
  // The size is checked before reading, so an oversized file is never loaded into memory.
  if (!size || *size > kMaxPagePayload) return std::nullopt;
  auto bytes = file->read_at(0, static_cast<std::size_t>(*size));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

Result<std::string> read_masked_page(const std::filesystem::path& data_dir,
                                     const storage::Material& material, std::uint32_t page) {
  if (page != 0) {
    if (const auto store = material_page_store_path(data_dir, material)) {
      if (auto bytes = read_page_store(*store, page)) return std::move(*bytes);
    }
  }
  // Also reached when the store exists but its entry for this page could not be read.
  if (const auto folder = material_scan_folder_path(data_dir, material)) {
    if (auto bytes = read_scan_folder_page(*folder, page)) return std::move(*bytes);
  }
  return fail(std::string(kNoMaskedPage));
}

}  // namespace mireudam::scan
