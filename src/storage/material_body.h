// The fields of a stored material that the store reads and sets, over the record's JSON body,
// and the folder a material lies in. File form after the record metadata, in this order:
// `classId`, `name`, `kind`, `size`, `pages`, `status` (always), `note`, `scan`, `aiRead`,
// `readUpTo` (when set), `textLength` (always), `example`, `folder` (when set), `versions` (when
// not empty), `batch`, `scanState`, `personal` (when set). `batch` and `scanState` belong to the
// scan sessions and are kept as JSON exactly as they stand.
//
// A folder is recorded in two fields: a class folder is `classId` with no `folder`; the shared
// folder and a conversation's folder are a `folder` with an empty `classId`.
//
// Record files are read strictly (storage/records/material_record.h), and the body the store
// keeps is always this writer's form of what was read, so read_material_body only ever meets
// well-formed bodies. Writing always gives the file form above and drops keys it does not have.
// Plain value types; pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/records/chat_record.h"
#include "json/json_read.h"

namespace mireudam::storage {

enum class MaterialKind { kPdf, kHwp, kHwpx, kDocx, kSheet, kTxt, kImage, kOther };
enum class MaterialStatus { kOk, kEmpty, kError, kNeedsAi };
enum class ScanKind { kImage, kScan };
enum class FileFolderKind { kShared, kClass, kChat };

// Where a file is shelved: the shared folder, a class's folder or a conversation's folder.
struct FileFolder {
  FileFolderKind kind = FileFolderKind::kShared;
  std::string id;  // the class id or the conversation id; empty for the shared folder

  static FileFolder shared() { return {}; }
  static FileFolder of_class(std::string class_id) {
    return {FileFolderKind::kClass, std::move(class_id)};
  }
  static FileFolder of_chat(std::string chat_id) {
    return {FileFolderKind::kChat, std::move(chat_id)};
  }
  bool operator==(const FileFolder&) const = default;
};

// One stored version of a material's original file. File form: `n`, `at`, `label`, `size`, `ext`.
struct FileVersion {
  std::uint32_t n = 0;
  std::string at;
  std::string label;
  std::uint64_t size = 0;
  std::string ext;  // lower case, without the point; may be empty

  bool operator==(const FileVersion&) const = default;
};

struct MaterialBody {
  std::string class_id;
  std::string name;
  MaterialKind kind = MaterialKind::kOther;
  std::uint64_t size = 0;
  std::uint32_t pages = 0;
  MaterialStatus status = MaterialStatus::kOk;
  std::optional<std::string> note;
  std::optional<ScanKind> scan;
  std::optional<bool> ai_read;
  std::optional<std::uint32_t> read_up_to;
  std::uint64_t text_length = 0;
  std::optional<bool> example;
  std::optional<FileFolder> folder;
  std::vector<FileVersion> versions;  // oldest first; the last one is the current original
  std::optional<nlohmann::ordered_json> batch;
  std::optional<nlohmann::ordered_json> scan_state;
  std::optional<bool> personal;
};

MaterialBody read_material_body(const Material& record);
// Replaces the record's body by the file form of `body`; the metadata stays.
void write_material_body(Material& record, const MaterialBody& body);

nlohmann::ordered_json file_folder_json(const FileFolder& folder);

// Puts the material into the folder, in memory only: a class folder sets `classId` and removes
// `folder`; the shared folder or a conversation's folder empties `classId` and sets `folder`.
void set_material_folder(MaterialBody& body, const FileFolder& folder);

// The folder the material lies in (a body without `folder` lies in its class's folder).
FileFolder folder_of(const MaterialBody& body);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::MaterialKind> {
  static constexpr std::array<std::pair<storage::MaterialKind, std::string_view>, 8> kNames{
      {{storage::MaterialKind::kPdf, "pdf"},
       {storage::MaterialKind::kHwp, "hwp"},
       {storage::MaterialKind::kHwpx, "hwpx"},
       {storage::MaterialKind::kDocx, "docx"},
       {storage::MaterialKind::kSheet, "sheet"},
       {storage::MaterialKind::kTxt, "txt"},
       {storage::MaterialKind::kImage, "image"},
       {storage::MaterialKind::kOther, "other"}}};
};

template <>
struct EnumNames<storage::MaterialStatus> {
  static constexpr std::array<std::pair<storage::MaterialStatus, std::string_view>, 4> kNames{
      {{storage::MaterialStatus::kOk, "ok"},
       {storage::MaterialStatus::kEmpty, "empty"},
       {storage::MaterialStatus::kError, "error"},
       {storage::MaterialStatus::kNeedsAi, "needs-ai"}}};
};

template <>
struct EnumNames<storage::ScanKind> {
  static constexpr std::array<std::pair<storage::ScanKind, std::string_view>, 2> kNames{
      {{storage::ScanKind::kImage, "image"}, {storage::ScanKind::kScan, "scan"}}};
};

}  // namespace mireudam::json
