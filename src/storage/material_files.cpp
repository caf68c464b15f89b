/*
 * Names, writes, reads and deletes the files that belong to one material, all kept in the
 * `materials` folder under names that start with the material's id. Each version has a .bin file
 * with the original bytes and a .txt file with its text; beside them stand the material's own
 * text, a page store and a scan folder. Writes go through the context's writer and single-file
 * removals through its file system, while reads use the platform functions directly. Removal
 * counts a file that is already gone as removed, so an interrupted deletion can be run again.
 */
#include "storage/material_files.h"

#include <fmt/format.h>

#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "storage/record_id.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// Counted in bytes after trimming; a longer ending is treated as no extension at all.
constexpr std::size_t kMaxExtensionBytes = 8;

std::filesystem::path materials_dir(const std::filesystem::path& data_dir) {
  return data_dir / "materials";
}

// Appends the suffix straight to the id, so "m1" and ".pages" give materials/m1.pages. The id is
// not checked here; the functions that write or delete check it before they build a path.
std::filesystem::path named(const std::filesystem::path& data_dir, std::string_view id,
                            std::string_view suffix) {
  std::string name(id);
  name += suffix;
  return materials_dir(data_dir) / name;
}

// Matches "m1.v2.bin" and "m1.v2.txt" for the id "m1". The ".v" in the prefix keeps out files of
// other ids, such as "m12.v1.bin", and also the material's own "m1.txt".
bool is_version_file_of(std::string_view name, std::string_view id) {
  const std::string prefix = std::string(id) + ".v";
  if (name.size() < prefix.size() + 4 || !name.starts_with(prefix)) return false;
  return name.ends_with(".bin") || name.ends_with(".txt");
}

// Plain range tests do not depend on the locale and accept a negative char, for which std::isalnum
// is undefined. Bytes of non-ASCII UTF-8 characters fail the test.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::filesystem::path material_version_path(const std::filesystem::path& data_dir,
                                            std::string_view id, std::uint32_t n) {
  return named(data_dir, id, fmt::format(".v{}.bin", n));
}

std::filesystem::path version_text_path(const std::filesystem::path& data_dir,
                                        std::string_view id, std::uint32_t n) {
  return named(data_dir, id, fmt::format(".v{}.txt", n));
}

// The text of the material itself, without a version number; it is a different file from the one
// version_text_path names.
std::filesystem::path material_text_path(const std::filesystem::path& data_dir,
                                         std::string_view id) {
  return named(data_dir, id, ".txt");
}

std::filesystem::path page_store_path(const std::filesystem::path& data_dir, std::string_view id) {
  return named(data_dir, id, ".pages");
}

std::filesystem::path scan_folder_path(const std::filesystem::path& data_dir,
                                       std::string_view id) {
  return named(data_dir, id, ".scan");
}

Result<void> check_material_id(std::string_view id) {
  if (is_valid_record_id(id)) return {};
  return fail(fmt::format("올바르지 않은 자료 id입니다: {}", id));
}

Result<void> write_version_files(const StoreContext& context, std::string_view id,
                                 std::uint32_t n, std::string_view bytes, std::string_view text) {
  if (auto checked = check_material_id(id); !checked) return checked;
  auto written = context.writer.write(material_version_path(context.data_dir(), id, n), bytes);
  // Runs only after the original was written, so a failed original never gets a new text beside
  // it. Either failure ends in the same message below.
  if (written) written = context.writer.write(version_text_path(context.data_dir(), id, n), text);
  if (!written) {
    return fail(fmt::format("파일을 저장하지 못했습니다({}): {}", id, written.error().describe()));
  }
  return {};
}

Result<std::string> read_version_bytes(const std::filesystem::path& data_dir, std::string_view id,
                                       std::uint32_t n) {
  // The error is wrapped again because the check returns a Result<void>, not a
  // Result<std::string>.
  if (auto checked = check_material_id(id); !checked) return fail(std::move(checked).error());
  auto bytes = platform::read_file(material_version_path(data_dir, id, n));
  if (!bytes) return fail("이 파일의 원본이 없습니다.");
  return std::move(*bytes);
}

// Returns an empty string when the file cannot be read, so the caller cannot tell a missing text
// from an empty one.
std::string read_version_text(const std::filesystem::path& data_dir, std::string_view id,
                              std::uint32_t n) {
  auto bytes = platform::read_file(version_text_path(data_dir, id, n));
  if (!bytes) return {};
  return text::decode_text_file(*bytes);
}

Result<void> write_material_text(const StoreContext& context, std::string_view id,
                                 std::string_view text) {
  if (auto checked = check_material_id(id); !checked) return checked;
  auto written = context.writer.write(material_text_path(context.data_dir(), id), text);
  if (!written) {
    return fail(
        fmt::format("자료 본문을 저장하지 못했습니다({}): {}", id, written.error().describe()));
  }
  return {};
}

// Has three outcomes: the bytes, an empty optional when the file does not exist, and an error for
// other failures. An existing empty file gives an optional that holds an empty string. The bytes
// are not decoded, unlike in read_version_text.
Result<std::optional<std::string>, platform::OsError> read_material_text_bytes(
    const std::filesystem::path& data_dir, std::string_view id) {
  auto bytes = platform::read_file(material_text_path(data_dir, id));
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (platform::is_not_found_error(bytes.error())) return std::optional<std::string>();
  return fail(std::move(bytes).error());
}

Result<void> remove_material_text(const StoreContext& context, std::string_view id) {
  // Success, because write_material_text refuses such an id and so has left no file under it.
  if (!is_valid_record_id(id)) return {};
  platform::FileSystem& files = context.writer.file_system();
  auto removed = files.remove_file(material_text_path(context.data_dir(), id));
  if (removed || platform::is_not_found_error(removed.error())) return {};
  return fail(
      fmt::format("자료 본문을 지우지 못했습니다({}): {}", id, removed.error().describe()));
}

Result<void> remove_file_if_exists(platform::FileSystem& files, const std::filesystem::path& path) {
  auto removed = files.remove_file(path);
  if (removed || platform::is_not_found_error(removed.error())) return {};
  return fail(fmt::format("파일을 지우지 못했습니다: {}", removed.error().describe()));
}

// Stops at the first removal that fails and reports it; what was removed before stays removed.
// Calling again picks up from there.
Result<void> delete_material_files(const StoreContext& context, std::string_view id) {
  if (!is_valid_record_id(id)) return {};
  const std::filesystem::path& data_dir = context.data_dir();
  platform::FileSystem& files = context.writer.file_system();
  if (auto removed = remove_material_text(context, id); !removed) return removed;
  if (auto removed = remove_file_if_exists(files, page_store_path(data_dir, id)); !removed) {
    return removed;
  }
  std::filesystem::path store_temporary = page_store_path(data_dir, id);
  // The += operator extends the file name to "m1.pages.tmp"; /= would name an entry inside a
  // folder.
  store_temporary += ".tmp";
  if (auto removed = remove_file_if_exists(files, store_temporary); !removed) return removed;
  const auto scan = scan_folder_path(data_dir, id);
  // The scan data is a folder, so it needs a tree removal, and a material without one skips this
  // step.
  if (platform::is_real_folder(scan)) {
    if (auto removed = platform::remove_tree(scan); !removed) {
      return fail(
          fmt::format("스캔 작업 폴더를 지우지 못했습니다: {}", removed.error().describe()));
    }
  }
  // The version numbers are not known here, so the folder is listed and its names are matched
  // against the id.
  auto entries = platform::list_directory(materials_dir(data_dir));
  if (!entries) return {};
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!is_version_file_of(text::to_utf8_lossy(entry.name), id)) continue;
    if (auto removed = remove_file_if_exists(files, entry.path); !removed) return removed;
  }
  return {};
}

// Gives the lower-case ending after the last point: "plan.v2.PDF" gives "pdf". A name without a
// point, or with nothing after it, gives an empty string.
std::string file_extension_lower(std::string_view name) {
  const std::size_t point = name.rfind('.');
  if (point == std::string_view::npos) return {};
  std::string out(text::trim_white_space(name.substr(point + 1)));
  // ".gitignore" is refused here, as its ending has 9 bytes.
  if (out.empty() || out.size() > kMaxExtensionBytes) return {};
  for (char& c : out) {
    // One unfit character rejects the whole ending: "report.v2 final" passes the length test with
    // 8 bytes but fails on the space.
    if (!is_ascii_alnum(c)) return {};
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Version 1 is the original, so corrections count from version 2: version 3 is labelled as the 2nd
// corrected file. The first test also covers 0, which keeps n - 1 from wrapping around.
std::string version_label(std::uint32_t n) {
  if (n <= 1) return "원래 파일";
  if (n == 2) return "첫 번째 고친 파일";
  return fmt::format("{}번째 고친 파일", n - 1);
}

}  // namespace mireudam::storage
