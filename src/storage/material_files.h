// The files a material owns beside its record, all in `<data>/materials/`, named after the
// material's id (n is a version number in decimal):
//   <id>.txt        the current text, UTF-8
//   <id>.v<n>.bin   the original file of version n, byte for byte
//   <id>.v<n>.txt   the text of version n
//   <id>.pages      the page store of a scanned material (written by the scan sessions, through
//                   <id>.pages.tmp beside it)
//   <id>.scan/      the scan work folder (written by the scan sessions)
// `<id>.json`, the record, is never touched here. Every file is written whole through the store's
// atomic writer and removed through its file system (the seam tests fail). Text files are read
// with a leading byte-order mark skipped and invalid UTF-8 replaced.
//
// The path builders do not check the id; every other operation that builds a path from an id
// checks it first (the record id rule) and fails with "올바르지 않은 자료 id입니다: {id}" where
// it says so. The operations take no lock: callers that write or remove hold the store's write
// lock. Thread rule: any thread under that rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::storage {

std::filesystem::path material_version_path(const std::filesystem::path& data_dir,
                                            std::string_view id, std::uint32_t n);
std::filesystem::path version_text_path(const std::filesystem::path& data_dir,
                                        std::string_view id, std::uint32_t n);
std::filesystem::path material_text_path(const std::filesystem::path& data_dir,
                                         std::string_view id);
std::filesystem::path page_store_path(const std::filesystem::path& data_dir, std::string_view id);
std::filesystem::path scan_folder_path(const std::filesystem::path& data_dir, std::string_view id);

// "올바르지 않은 자료 id입니다: {id}" when the id breaks the record id rule.
Result<void> check_material_id(std::string_view id);

// Writes the original, then (only after it succeeded) the version's text. Fails with the id
// sentence or "파일을 저장하지 못했습니다({id}): {os error}".
Result<void> write_version_files(const StoreContext& context, std::string_view id,
                                 std::uint32_t n, std::string_view bytes, std::string_view text);
// The original of version n. Fails with the id sentence or "이 파일의 원본이 없습니다.".
Result<std::string> read_version_bytes(const std::filesystem::path& data_dir, std::string_view id,
                                       std::uint32_t n);
// The text of version n, decoded; the empty text when it cannot be read. No id check.
std::string read_version_text(const std::filesystem::path& data_dir, std::string_view id,
                              std::uint32_t n);

// Writes the current text. Fails with the id sentence or "자료 본문을 저장하지 못했습니다({id}):
// {os error}".
Result<void> write_material_text(const StoreContext& context, std::string_view id,
                                 std::string_view text);
// The current text's bytes as stored, nothing when the file does not exist, or the OS error.
// No id check.
Result<std::optional<std::string>, platform::OsError> read_material_text_bytes(
    const std::filesystem::path& data_dir, std::string_view id);
// Removes the current text: success for an id that breaks the rule (nothing touched) and for a
// missing file; else "자료 본문을 지우지 못했습니다({id}): {os error}".
Result<void> remove_material_text(const StoreContext& context, std::string_view id);

// Removes a file; a missing one is success; else "파일을 지우지 못했습니다: {os error}".
Result<void> remove_file_if_exists(platform::FileSystem& files, const std::filesystem::path& path);

// Removes every file of the material but its record: the text, the page store (and a temporary
// one a crash left), the scan work folder (only when it is a real folder, never through a link;
// "스캔 작업 폴더를 지우지 못했습니다: {os error}") and every `<id>.v*.bin` / `<id>.v*.txt` (names compared byte for byte, so another
// id that starts with this one is safe). Stops at the first failure with its sentence; what was
// removed before stays removed. An id that breaks the rule is success with nothing touched; a
// materials folder that cannot be listed ends the removal with success.
Result<void> delete_material_files(const StoreContext& context, std::string_view id);

// The extension after the name's last point, trimmed and in ASCII lower case; empty when there is
// no point, nothing after it, more than 8 bytes, or anything but ASCII letters and digits.
std::string file_extension_lower(std::string_view name);

// "원래 파일" for 0 and 1, "첫 번째 고친 파일" for 2, "{n-1}번째 고친 파일" from 3 on.
std::string version_label(std::uint32_t n);

}  // namespace mireudam::storage
