// Writing one version of a material's original to a file the teacher chose.
#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "domain/file_exchange.h"
#include "domain/material_workers.h"
#include "platform/stream_files.h"
#include "storage/data_export.h"
#include "storage/material_store.h"
#include "storage/records/material_record.h"
#include "text/ascii_case.h"

namespace mireudam::domain {
namespace {

// The copy runs through one buffer of 1 MiB, so its memory use does not grow with the size of the
// file.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// The text after the last "." of the last component; none without a dot, when the only dot
// opens the name (".xlsx"), or for "..".
std::optional<std::string> destination_extension(const std::filesystem::path& destination) {
  const std::string name = destination.filename().string();
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // ".a.xlsx" has its last dot at position 2 and gives "xlsx", while ".xlsx" has its only dot at 0
  // and gives none. A name ending in a dot gives an empty text, which matches no real extension.
  if (dot == std::string::npos || (dot == 0 && name.find('.', 1) == std::string::npos)) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

// A relative path is refused because its meaning would depend on the working directory of the
// process.
bool has_folder_to_write_in(const std::filesystem::path& destination) {
  const std::filesystem::path name = destination.filename();
  if (!destination.is_absolute() || name.empty() || name == "." || name == "..") return false;
  std::error_code error;
  // The overload with an error code makes a folder that cannot be examined count as absent instead
  // of throwing.
  return destination.has_parent_path() &&
         std::filesystem::is_directory(destination.parent_path(), error);
}

Result<void, platform::OsError> write_copy(const std::filesystem::path& original,
                                           const std::filesystem::path& temporary,
                                           platform::FileSystem& files) {
  auto input = platform::local_stream_files().open_input(original);
  if (!input) return fail(std::move(input).error());
  auto output = files.create_file_no_follow(temporary);
  if (!output) return fail(std::move(output).error());
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    auto got = (*input)->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got).error());
    // A read of zero bytes marks the end, so an empty original gives an empty file.
    if (*got == 0) break;
    if (auto put = (*output)->write_all(std::string_view(buffer.data(), *got)); !put) return put;
  }
  // The data is flushed before the file is closed, and the caller renames only after both succeed.
  // Closing can itself report a failed write, so its result is returned too.
  if (auto synced = (*output)->sync(); !synced) return synced;
  return (*output)->close();
}

Result<void> replace_with_copy(const std::filesystem::path& original,
                               const std::filesystem::path& destination,
                               platform::FileSystem& files) {
  // The temporary file sits beside the destination, so the rename stays within one folder. "+="
  // extends the name itself, giving "a.pdf.tmp"; "/=" would add a path component.
  std::filesystem::path temporary = destination;
  temporary += ".tmp";
  auto written = write_copy(original, temporary, files);
  if (written) written = files.rename_replace(temporary, destination);
  if (written) return {};
  // A link planted at the temporary name was refused, not followed; it is no file of ours.
  if (written.error().code != ELOOP) (void)files.remove_file(temporary);
  return fail(fmt::format("파일을 저장할 수 없습니다: {}", written.error().describe()));
}

}  // namespace

Result<void> export_material_file(const storage::RecordStore& store,
                                  const std::filesystem::path& data_root,
                                  const FileExportInput& input, platform::FileSystem& files) {
  auto original = material_original_path(store, input.id, input.n);
  if (!original) {
    // A file deleted meanwhile is missing, not one without an original.
    if (original.error() == storage::kMaterialMissing) return fail(std::move(original).error());
    return fail(std::string(kExportWithoutOriginal));
  }
  // The same version number is used as in the path lookup, so the extension checked belongs to the
  // file that will be copied.
  const storage::FileVersion* version = storage::find_version(original->material, input.n);
  const std::string ext = version != nullptr ? version->ext : "";

  const std::filesystem::path destination(input.path);
  // A version without a recorded extension accepts any destination name. Otherwise case is
  // ignored, so "A.PDF" is fine for "pdf" but "A" is refused.
  if (!ext.empty()) {
    const std::optional<std::string> given = destination_extension(destination);
    if (!given || !text::equal_ignoring_ascii_case(*given, ext)) {
      return fail(fmt::format("파일 형식이 달라요. .{} 파일로 저장해 주세요.", ext));
    }
  }
  // This comes before the data-folder check, which therefore receives the path of an existing
  // folder.
  if (!has_folder_to_write_in(destination)) {
    return fail(fmt::format("저장할 폴더를 찾을 수 없습니다: {}", input.path));
  }
  if (auto outside = storage::check_export_destination(data_root, destination.parent_path());
      !outside) {
    return outside;
  }
  // Nothing has been written up to here, so each refusal above leaves the destination untouched.
  return replace_with_copy(original->path, destination, files);
}

}  // namespace mireudam::domain
