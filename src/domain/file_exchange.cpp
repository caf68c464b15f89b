/*
 * Opens materials through read-only copies, turns picked files into uploads, and defines the JSON
 * forms used for picked files, exports and files made from text. Opening resolves the stored
 * original, derives the copy's path from the id and name, refreshes the copy if it is out of date
 * and hands its URL to the opener; the first step that fails ends the chain with its sentence.
 * Picking walks the dialog's answer twice, first to check the paths and then to make the uploads.
 */
#include "domain/file_exchange.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "domain/material_workers.h"
#include "platform/path_removal.h"
#include "platform/read_only_copy.h"
#include "storage/material_files.h"
#include "storage/material_store.h"
#include "storage/records/material_record.h"
#include "storage/startup_sweeps.h"
#include "text/ascii_case.h"
#include "text/utf8.h"

namespace mireudam::domain {
namespace {

constexpr std::size_t kLongestMaterialId = 64;

// Dots and separators are left out on purpose of the path: an accepted id forms exactly one folder
// name, so ".." or "a/b" cannot lead elsewhere.
bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Covers the ASCII control characters, DEL at 0x7F and the second control block from 0x80 to 0x9F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// These are the characters Windows does not allow in file names, and "/" would also split the path
// on other systems.
bool is_reserved_in_names(char32_t c) {
  return c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
         c == U'>' || c == U'|';
}

// Replacement comes before trimming, so a leading tab turns into "_" and stays, while leading
// spaces vanish. For example, " a/b. " becomes " a_b. ", then "a_b." and finally "a_b".
std::string shaped_copy_name(std::string_view name) {
  std::string replaced;
  for (char32_t c : text::to_code_points(name)) {
    text::append_utf8(replaced, is_control(c) || is_reserved_in_names(c) ? U'_' : c);
  }
  std::string shaped(text::trim_white_space(replaced));
  while (!shaped.empty() && shaped.back() == '.') shaped.pop_back();
  // A name made only of dots, such as "..", is empty by now and takes the default, so it cannot
  // act as a step up in the path.
  return shaped.empty() ? std::string("파일") : shaped;
}

Unexpected<std::string> not_prepared(const platform::OsError& error) {
  return fail(fmt::format("파일을 열 준비를 못 했어요: {}", error.describe()));
}

// The copy is current when both files can be looked at, their sizes agree and the copy is not
// older than the stored file.
bool copy_is_current(const std::filesystem::path& original, const std::filesystem::path& copy) {
  auto stored = platform::regular_file_stamp(original);
  auto copied = platform::regular_file_stamp(copy);
  // Only the stamps are compared, never the contents, so an unchanged file can be opened again
  // without reading it through.
  return stored && copied && stored->size == copied->size &&
         copied->modified_ns >= stored->modified_ns;
}

Result<void> prepare_copy(const std::filesystem::path& original,
                          const std::filesystem::path& copy) {
  // The copy lies three levels down, so this visits the temporary folder, the folder of open
  // copies and the id's folder. The outermost comes first because each is the parent of the next.
  for (const std::filesystem::path& folder :
       {copy.parent_path().parent_path().parent_path(), copy.parent_path().parent_path(),
        copy.parent_path()}) {
    if (auto made = platform::ensure_own_folder(folder); !made) return not_prepared(made.error());
  }
  // A link at the copy's place is refused before its stamp is read or anything is removed. ELOOP
  // is the system's usual error for a link that must not be followed.
  if (auto what = platform::entry_type(copy); what && *what == platform::EntryType::kLink) {
    return not_prepared(platform::os_error_from_errno(ELOOP));
  }
  if (copy_is_current(original, copy)) return {};
  (void)platform::remove_read_only_file(copy);
  // The result of the removal above is ignored because a first open has nothing to remove; whether
  // the copy could be made is what counts.
  if (auto made = platform::make_read_only_copy(original, copy); !made) {
    return not_prepared(made.error());
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> open_copy_path(const std::filesystem::path& temp_folder,
                                             std::string_view id, std::string_view name,
                                             std::string_view ext) {
  // The test for an empty id is needed because all_of is true for an empty range.
  const bool id_ok = !id.empty() && id.size() <= kLongestMaterialId &&
                     std::all_of(id.begin(), id.end(), is_id_character);
  if (!id_ok) return fail("올바르지 않은 자료 id입니다.");
  std::string file_name = shaped_copy_name(name);
  // "report.PDF" with the extension "pdf" keeps its name, while "report.v2" becomes
  // "report.v2.pdf", so the desktop can still tell the type from the name.
  if (!ext.empty() &&
      !text::equal_ignoring_ascii_case(storage::file_extension_lower(file_name), ext)) {
    file_name += "." + std::string(ext);
  }
  return temp_folder / storage::kOpenCopiesFolderName / std::string(id) / file_name;
}

Result<void> open_material_copy(const storage::RecordStore& store,
                                const std::filesystem::path& temp_folder,
                                platform::FileOpener& opener, std::string_view id) {
  auto original = material_original_path(store, id, std::nullopt);
  if (!original) return fail(std::move(original).error());
  const storage::Material& material = original->material;
  // No version number is passed here or in the path lookup above, so the extension belongs to the
  // same version as the file being copied.
  const storage::FileVersion* newest = storage::find_version(material, std::nullopt);
  auto copy = open_copy_path(temp_folder, id, material.name, newest != nullptr ? newest->ext : "");
  if (!copy) return fail(std::move(copy).error());
  if (auto prepared = prepare_copy(original->path, *copy); !prepared) return prepared;
  // The system's reason stays out of the sentence: it names no program the teacher could pick.
  if (!opener.open_file_url(platform::file_url(*copy))) return fail(std::string(kNoProgramForFile));
  return {};
}

platform::FilePickRequest upload_pick_request() {
  platform::FilePickRequest request;
  request.title = "파일 넣기";
  request.multiple = true;
  // The second filter admits every name, so the filters guide the teacher but do not limit what
  // pick_files_to_uploads receives.
  request.filters = {
      {"넣을 수 있는 파일",
       {"pdf", "hwp", "hwpx", "docx", "xlsx", "xls", "xlsm", "txt", "md", "csv", "tsv", "jpg",
        "jpeg", "png", "gif", "webp", "heic", "bmp"}},
      {"모든 파일", {"*"}},
  };
  return request;
}

Result<std::vector<PickedFile>> pick_files_to_uploads(platform::FilePicker& picker,
                                                      storage::UploadStore& uploads,
                                                      const PickAllowed& allowed) {
  auto chosen = picker.pick_files(upload_pick_request());
  if (!chosen) return fail(std::move(chosen).error());
  std::vector<PickedFile> picked;
  // A cancelled dialog is a success without a list, distinct from the picker's failure handled
  // above.
  if (!*chosen) return picked;
  // An empty guard means no check; calling an empty std::function would throw.
  if (allowed) {
    // This pass finishes before any upload starts: if the third of three files is refused, the
    // first two are not uploaded either.
    for (const std::optional<std::filesystem::path>& entry : **chosen) {
      if (!entry) continue;
      if (auto checked = allowed(*entry); !checked) return fail(std::move(checked).error());
    }
  }
  for (const std::optional<std::filesystem::path>& entry : **chosen) {
    if (!entry) continue;
    auto upload = uploads.pick_file_to_upload(*entry);
    if (!upload) return fail(std::move(upload).error());
    // File names on disk can hold bytes that are not UTF-8, and nlohmann::json by default throws
    // when it writes such a string out.
    picked.push_back(
        {upload->token, upload->size, text::to_utf8_lossy(entry->filename().native())});
  }
  return picked;
}

nlohmann::ordered_json picked_files_json(const std::vector<PickedFile>& files) {
  // Starting from an explicit array makes an empty pick come out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const PickedFile& file : files) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["token"] = file.token;
    item["size"] = file.size;
    item["name"] = file.name;
    out.push_back(std::move(item));
  }
  return out;
}

const json::StructReader<FileExportInput>& describe(std::type_identity<FileExportInput>) {
  // The reader is built on the first call and lives until the program ends, so the returned
  // reference stays valid. The language makes this first construction happen once even with
  // several threads.
  static const auto reader = json::StructReader<FileExportInput>("FileExportInput")
                                 .required("id", &FileExportInput::id)
                                 .required("path", &FileExportInput::path)
                                 .optional("n", &FileExportInput::n)
                                 .short_arrays();
  return reader;
}

// The argument carries no data and only selects this overload by type. The format is read as plain
// text here; make_file later decides which values it accepts.
const json::StructReader<FileFromTextInput>& describe(std::type_identity<FileFromTextInput>) {
  static const auto reader = json::StructReader<FileFromTextInput>("FileFromTextInput")
                                 .required("chatId", &FileFromTextInput::chat_id)
                                 .required("name", &FileFromTextInput::name)
                                 .required("format", &FileFromTextInput::format)
                                 .required("text", &FileFromTextInput::text);
  return reader;
}

}  // namespace mireudam::domain
