/*
 * Converts between the JSON body of a material record and MaterialBody, and maps the two-field
 * folder encoding to a single FileFolder and back. Reading raises no error for a missing, null,
 * mistyped or too large member; it falls back to a default or an empty optional. Writing builds a
 * new object in a fixed key order. A change therefore goes through read_material_body, an edit of
 * the struct and write_material_body; set_material_folder alone does not touch the record.
 */
#include "storage/material_body.h"

#include <limits>

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

// Treats an absent key, a null and a parent that is not an object alike, which lets callers pass
// array entries or nested values without testing them first. The pointer leads into the given
// object and is valid only while that object stays unchanged.
const ordered_json* member(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> optional_text(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  // The type is tested first because get throws on a mismatch. A number is not turned into text.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Accepts only values nlohmann holds as unsigned, as its parser does for integers without a minus
// sign. Negative numbers, fractions and signed integers set by code give no value.
template <class I>
std::optional<I> unsigned_member(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  const auto number = value->get<std::uint64_t>();
  // Compared at 64 bits before narrowing: 4294967296 read as a 32-bit field gives no value, where
  // a bare cast would give 0.
  if (number > std::numeric_limits<I>::max()) return std::nullopt;
  return static_cast<I>(number);
}

std::optional<bool> bool_member(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Looks the text up in the enum's name table. The match is exact, so "PDF" does not find "pdf".
template <class E>
std::optional<E> enum_member(const ordered_json& object, std::string_view key) {
  auto text = optional_text(object, key);
  if (!text) return std::nullopt;
  for (const auto& [value, name] : json::EnumNames<E>::kNames) {
    if (name == *text) return value;
  }
  return std::nullopt;
}

// The kind words here have to agree with those file_folder_json writes, as no name table ties the
// two together. An unknown kind gives no folder, and folder_of then falls back to the class id.
std::optional<FileFolder> read_folder(const ordered_json& body) {
  const ordered_json* folder = member(body, "folder");
  if (folder == nullptr) return std::nullopt;
  const std::string kind = optional_text(*folder, "kind").value_or("");
  if (kind == "shared") return FileFolder::shared();
  if (kind == "class") return FileFolder::of_class(optional_text(*folder, "classId").value_or(""));
  if (kind == "chat") return FileFolder::of_chat(optional_text(*folder, "chatId").value_or(""));
  return std::nullopt;
}

std::vector<FileVersion> read_versions(const ordered_json& body) {
  std::vector<FileVersion> out;
  const ordered_json* versions = member(body, "versions");
  if (versions == nullptr || !versions->is_array()) return out;
  // An entry with missing fields still yields a version with defaults, so the count and order stay
  // those of the array. The order matters because the last version is the current original.
  for (const ordered_json& entry : *versions) {
    FileVersion version;
    version.n = unsigned_member<std::uint32_t>(entry, "n").value_or(0);
    version.at = optional_text(entry, "at").value_or("");
    version.label = optional_text(entry, "label").value_or("");
    version.size = unsigned_member<std::uint64_t>(entry, "size").value_or(0);
    version.ext = optional_text(entry, "ext").value_or("");
    out.push_back(std::move(version));
  }
  return out;
}

ordered_json version_json(const FileVersion& version) {
  ordered_json out = ordered_json::object();
  out["n"] = version.n;
  out["at"] = version.at;
  out["label"] = version.label;
  out["size"] = version.size;
  out["ext"] = version.ext;
  return out;
}

}  // namespace

// The record must have a body, since it is dereferenced unchecked. Optional members stay empty
// when their key is absent, which keeps "not set" apart from false or 0 and lets the writer leave
// the key out again.
MaterialBody read_material_body(const Material& record) {
  const ordered_json& body = *record.body;
  MaterialBody out;
  out.class_id = optional_text(body, "classId").value_or("");
  out.name = optional_text(body, "name").value_or("");
  out.kind = enum_member<MaterialKind>(body, "kind").value_or(MaterialKind::kOther);
  out.size = unsigned_member<std::uint64_t>(body, "size").value_or(0);
  out.pages = unsigned_member<std::uint32_t>(body, "pages").value_or(0);
  // A missing or unknown status reads as an error, although a newly made MaterialBody starts as
  // kOk.
  out.status = enum_member<MaterialStatus>(body, "status").value_or(MaterialStatus::kError);
  out.note = optional_text(body, "note");
  out.scan = enum_member<ScanKind>(body, "scan");
  out.ai_read = bool_member(body, "aiRead");
  out.read_up_to = unsigned_member<std::uint32_t>(body, "readUpTo");
  out.text_length = unsigned_member<std::uint64_t>(body, "textLength").value_or(0);
  out.example = bool_member(body, "example");
  out.folder = read_folder(body);
  out.versions = read_versions(body);
  if (const ordered_json* batch = member(body, "batch")) out.batch = *batch;
  if (const ordered_json* state = member(body, "scanState")) out.scan_state = *state;
  out.personal = bool_member(body, "personal");
  return out;
}

ordered_json file_folder_json(const FileFolder& folder) {
  ordered_json out = ordered_json::object();
  switch (folder.kind) {
    case FileFolderKind::kShared:
      out["kind"] = "shared";
      break;
    case FileFolderKind::kClass:
      out["kind"] = "class";
      out["classId"] = folder.id;
      break;
    case FileFolderKind::kChat:
      out["kind"] = "chat";
      out["chatId"] = folder.id;
      break;
  }
  return out;
}

// The order of the assignments is the key order of the stored file.
void write_material_body(Material& record, const MaterialBody& body) {
  ordered_json out = ordered_json::object();
  out["classId"] = body.class_id;
  out["name"] = body.name;
  out["kind"] = json::enum_name(body.kind);
  out["size"] = body.size;
  out["pages"] = body.pages;
  out["status"] = json::enum_name(body.status);
  if (body.note) out["note"] = *body.note;
  if (body.scan) out["scan"] = json::enum_name(*body.scan);
  if (body.ai_read) out["aiRead"] = *body.ai_read;
  if (body.read_up_to) out["readUpTo"] = *body.read_up_to;
  out["textLength"] = body.text_length;
  if (body.example) out["example"] = *body.example;
  if (body.folder) out["folder"] = file_folder_json(*body.folder);
  // An empty list is left out and reads back as an empty list.
  if (!body.versions.empty()) {
    ordered_json versions = ordered_json::array();
    for (const FileVersion& version : body.versions) versions.push_back(version_json(version));
    out["versions"] = std::move(versions);
  }
  if (body.batch) out["batch"] = *body.batch;
  if (body.scan_state) out["scanState"] = *body.scan_state;
  if (body.personal) out["personal"] = *body.personal;
  // Assigned last, so the record keeps its old body until the new one is complete.
  record.body = std::move(out);
}

// Keeps one encoding per folder. Moving from a chat folder to class "c2" sets class_id to "c2" and
// must also drop `folder`, or folder_of would go on returning the chat.
void set_material_folder(MaterialBody& body, const FileFolder& folder) {
  if (folder.kind == FileFolderKind::kClass) {
    body.class_id = folder.id;
    body.folder.reset();
    return;
  }
  body.class_id.clear();
  body.folder = folder;
}

// A set `folder` wins over class_id. With neither, the result is a class folder with an empty id.
FileFolder folder_of(const MaterialBody& body) {
  return body.folder ? *body.folder : FileFolder::of_class(body.class_id);
}

}  // namespace mireudam::storage
