// Files crossing the border between the data folder and the rest of the PC: a material shown in
// the program the desktop associates with its type (always from a read-only copy in the private
// temporary folder, so nothing that program does reaches the stored original), files the teacher
// picks turned into uploads, one version of a material written where the teacher chose, and a
// text made into a new DOCX, XLSX or text file in a conversation's folder.
// Thread rule: any thread; the store is read under its own lock per call, files are copied
// without any lock held. A refusal never changes a material.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "platform/desktop_files.h"
#include "platform/file_system.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "storage/upload_store.h"
#include "util/result.h"

namespace mireudam::domain {

inline constexpr std::string_view kNoProgramForFile = "이 파일을 열 프로그램이 PC에 없어요.";
inline constexpr std::string_view kOpenNotAnswering = "파일을 여는 프로그램이 응답하지 않아요.";
inline constexpr std::string_view kExportWithoutOriginal =
    "이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어 주세요.";
inline constexpr auto kFileOpenWait = std::chrono::seconds(20);

// <temp_folder>/MireuDam-open/<id>/<name shaped>[.<ext>]. Fails with "올바르지 않은 자료
// id입니다." unless the id has 1 to 64 ASCII letters, digits, "-" or "_". The name's control
// characters and \ / : * ? " < > | become "_", white space is trimmed and final dots dropped
// ("파일" when nothing is left); ".ext" is added unless `ext` is empty or already the name's.
Result<std::filesystem::path> open_copy_path(const std::filesystem::path& temp_folder,
                                             std::string_view id, std::string_view name,
                                             std::string_view ext);

// Shows the newest original of the material through `opener`, from its read-only copy, which is
// made again only when it is missing, of another size or older than the stored file. Fails with
// the store's sentences, "파일을 열 준비를 못 했어요: {}" (a folder or copy that cannot be made,
// or a link where either should be; nothing is written through it), or kNoProgramForFile.
Result<void> open_material_copy(const storage::RecordStore& store,
                                const std::filesystem::path& temp_folder,
                                platform::FileOpener& opener, std::string_view id);

struct PickedFile {
  std::string token;
  std::uint64_t size = 0;
  std::string name;  // the last component of the chosen path, invalid bytes replaced
};

// The open dialog of "파일 넣기": several files, the accepted types then every file.
platform::FilePickRequest upload_pick_request();

// Whether a chosen file may be taken (the trial-mode guard of the real data folder); its failure
// is the sentence the pick fails with.
using PickAllowed = std::function<Result<void>(const std::filesystem::path&)>;

// Each file the teacher picks becomes an upload, in the dialog's order; entries without a local
// path are skipped, a cancel gives an empty list. Every chosen path is checked with `allowed`
// first: one refused path refuses the whole pick before any upload is made. The first upload
// failure (the upload store's sentences) ends the pick; the uploads made before it stay. Without
// a dialog: the picker's sentence.
Result<std::vector<PickedFile>> pick_files_to_uploads(platform::FilePicker& picker,
                                                      storage::UploadStore& uploads,
                                                      const PickAllowed& allowed = {});

nlohmann::ordered_json picked_files_json(const std::vector<PickedFile>& files);

struct FileExportInput {
  std::string id;
  std::string path;
  std::optional<std::uint32_t> n;  // none: the newest version
};

// Writes version n (or the newest) of the material's original to `input.path`, outside the data
// root: into "<path>.tmp" (0600, never through a link), flushed, then renamed over the
// destination, so an earlier file there stays whole until the new one is complete and a failure
// leaves no temporary file. Fails with kMaterialMissing (no such file, or deleted meanwhile),
// kExportWithoutOriginal, "파일 형식이 달라요. .{} 파일로 저장해 주세요.", "저장할 폴더를 찾을 수
// 없습니다: {path as sent}", "파일은 프로그램 자료 폴더 밖에 저장해 주세요." or "파일을 저장할 수
// 없습니다: {}". The stored file is never changed.
Result<void> export_material_file(const storage::RecordStore& store,
                                  const std::filesystem::path& data_root,
                                  const FileExportInput& input, platform::FileSystem& files);

struct FileFromTextInput {
  std::string chat_id;
  std::string name;
  std::string format;  // "txt", "docx" or "xlsx"
  std::string text;
};

// The name as a file name: trimmed, the characters " * / : < > ? \ | dropped, the first 60 kept,
// "AI 답" when nothing is left.
std::string text_file_name(std::string_view name);

// A new material in the conversation's folder made from the text. Fails with "docx·xlsx·txt
// 가운데 하나로 저장할 수 있어요.", the writers' sentences, or import_material's (a missing or
// deleted conversation: "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.", nothing written).
Result<storage::Material> material_from_text(storage::RecordStore& store,
                                             const FileFromTextInput& input);

const json::StructReader<FileExportInput>& describe(std::type_identity<FileExportInput>);
const json::StructReader<FileFromTextInput>& describe(std::type_identity<FileFromTextInput>);

}  // namespace mireudam::domain
