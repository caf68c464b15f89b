// Material: the record of one of the teacher's files, stored as `data/materials/<id>.json`.
//
// File form, keys in this order: the record metadata, then `classId`, `name`, `kind`, `size`,
// `pages`, `status` (always), `note`, `scan`, `aiRead`, `readUpTo` (when set), `textLength`
// (always), `example`, `folder` (when set), `versions` (when not empty), `batch`, `scanState`,
// `personal` (when set); the scan fields are in storage/records/scan_fields.h. The three writers
// (file text, compact text, value) give the same keys in the same order.
//
// A folder is recorded in two fields: a class folder is `classId` with no `folder`; the shared
// folder and a conversation's folder are a `folder` with an empty `classId`. A record that
// carries the class form of `folder` keeps it as it was read.
//
// Reading is strict wherever a material enters the core (record file, archive entry): a record
// is refused whole when a key stands twice, a required key is missing (tested in the order
// classId, name, kind, size, pages, status, textLength, then the metadata's), a tag is not one
// of its list (letter case counts, no fallback), a value has the wrong type (an unsigned number
// must be an integer within its width), or `null` stands for a key that may not be absent
// (`versions` included). Keys it does not know are dropped and so are gone at the next save.
// Plain value types; pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_read.h"
#include "storage/record_meta.h"
#include "storage/records/scan_fields.h"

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

// One slice of a tall page picture, in pixel rows; travels only in command inputs.
struct PagePart {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;

  bool operator==(const PagePart&) const = default;
};

// A plain value: copying it gives an independent material.
struct Material {
  RecordMeta meta;
  std::string class_id;
  std::string name;
  MaterialKind kind = MaterialKind::kOther;
  std::uint64_t size = 0;  // of the newest version's original when there are versions
  std::uint32_t pages = 0;
  MaterialStatus status = MaterialStatus::kOk;
  std::optional<std::string> note;
  std::optional<ScanKind> scan;
  std::optional<bool> ai_read;
  std::optional<std::uint32_t> read_up_to;
  std::uint64_t text_length = 0;  // Unicode scalar values of the stored text
  std::optional<bool> example;
  std::optional<FileFolder> folder;
  std::vector<FileVersion> versions;  // oldest first; the last one is the current original
  std::optional<ScanBatch> batch;
  std::optional<ScanState> scan_state;
  std::optional<bool> personal;

  bool operator==(const Material&) const = default;
};

const json::StructReader<FileVersion>& describe(std::type_identity<FileVersion>);
const json::StructReader<PagePart>& describe(std::type_identity<PagePart>);

// Reads a record file's text (without its byte-order mark).
json::ReadResult<Material> read_material(std::string_view text);

// The file form as an ordered object (the store dumps it pretty).
nlohmann::ordered_json material_json(const Material& record);
// The file form as text: two-space indent, `[]` for an empty list, no line break at the end.
std::string write_material_record(const Material& record);
// The compact form that every command result carrying a material uses.
std::string serialize_material(const Material& record);
// The value form: the same members in key-sorted objects, so that two materials compare equal
// whatever order their keys were read in.
nlohmann::json material_to_value(const Material& record);

nlohmann::ordered_json file_folder_json(const FileFolder& folder);

// Puts the material into the folder, in memory only: a class folder sets `classId` and removes
// `folder`; the shared folder or a conversation's folder empties `classId` and sets `folder`.
void set_material_folder(Material& material, const FileFolder& folder);

// The folder the material lies in (a material without `folder` lies in its class's folder).
FileFolder folder_of(const Material& material);

// Whether the material is page pictures: a photo or scan (`scan` set) or a picture file.
bool is_page_pictures(const Material& material);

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

// A `FileFolder` (the `folder` of a record file and of the material_add and file_move inputs):
// an object tagged by `kind` ("shared"; "class" with `classId`; "chat" with `chatId`), the tag
// anywhere among its keys; null, booleans, numbers and strings are refused.
template <>
struct Reader<storage::FileFolder> {
  static ReadResult<void> read(Source& source, storage::FileFolder& out);
  static std::string expected() { return "internally tagged enum FileFolder"; }
};

}  // namespace mireudam::json
