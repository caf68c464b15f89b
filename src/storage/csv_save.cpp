/*
 * Saves CSV text at a chosen path after checking the name, the folder and its distance from the
 * data root. The checks in save_csv_text return early, so the writer is reached only when all have
 * passed.
 */
#include "storage/csv_save.h"

#include <fmt/format.h>

#include <string>

#include "base/atomic_writer.h"
#include "platform/file_access.h"
#include "storage/data_export.h"
#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The part after the last "." of the file name; none for "..", a name without "." or one whose
// only "." comes first.
bool has_csv_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // Only the last extension counts, in any letter case: "list.old.CSV" passes, "list.csv.txt" does
  // not.
  return text::full_lower(name.substr(dot + 1)) == "csv";
}

bool is_folder(const std::filesystem::path& path) {
  // The error_code form reports trouble without throwing; a folder that cannot be examined counts
  // as missing.
  std::error_code error;
  return std::filesystem::is_directory(path, error);  // links followed
}

}  // namespace

Result<void> save_csv_text(const base::AtomicWriter& writer, const std::filesystem::path& data_root,
                           const std::filesystem::path& destination, std::string_view text) {
  if (!has_csv_extension(destination)) return fail("CSV 파일(.csv)로만 저장할 수 있습니다.");
  const std::filesystem::path parent = destination.parent_path();
  if (!destination.is_absolute() || !destination.has_filename() || parent.empty() ||
      !is_folder(parent)) {
    return fail(fmt::format("저장할 폴더를 찾을 수 없습니다: {}",
                            text::to_utf8_lossy(destination.native())));
  }
  // Checks the folder, which is known to exist by now, while the file itself may be new.
  if (auto outside = check_export_destination(data_root, parent); !outside) return outside;
  // Drops a mark the text brings along before adding one, so it is not doubled. Empty text still
  // gives a file of three bytes.
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::string bytes(kBom);
  bytes += text;
  if (auto written = writer.write(destination, bytes); !written) {
    return fail(fmt::format("파일을 저장할 수 없습니다: {}", written.error().describe()));
  }
  return {};
}

}  // namespace mireudam::storage
