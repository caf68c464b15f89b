/*
 * Converts a material between its JSON form and the `Material` struct, and maps a folder onto the
 * two members that record it. Most reading is driven by tables that bind each key to a member; the
 * folder has a hand-written reader, because the keys it needs depend on its tag. All writers go
 * through `material_json`, so the key order is decided in one place. A key added to the table must
 * also be added there, or a value that was read would be lost at the next write.
 */
#include "storage/records/material_record.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "json/json_member_read.h"
#include "json/json_write.h"

namespace mireudam::json {

// Gathers the members first and decides after the loop, because the tag may stand behind the ids.
// An id that the tag does not use is read and then dropped: `{"classId":"c1","kind":"shared"}`
// gives the shared folder with an empty id. `out` is assigned only once a variant is complete, so
// a failed read leaves it as it was.
ReadResult<void> Reader<storage::FileFolder>::read(Source& source, storage::FileFolder& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kObject) return fail(source.invalid_type(expected()));
  if (auto open = source.begin_object(); !open) return open;
  std::optional<std::string> tag;
  std::optional<std::string> class_id;
  std::optional<std::string> chat_id;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    // Refers into `key`, which lives until the end of this turn of the loop, so the name stays
    // valid through the member read.
    const std::string& name = **key;
    ReadResult<void> done;
    if (name == "kind") {
      done = read_member_once(source, tag, name);
    } else if (name == "classId") {
      done = read_member_once(source, class_id, name);
    } else if (name == "chatId") {
      done = read_member_once(source, chat_id, name);
    } else {
      // An unknown key's value still has to be consumed, or the next `next_key` would not stand at
      // a key.
      done = source.skip();
    }
    if (!done) return done;
  }
  // Tested before the ids, so `{}` is reported as lacking `kind`, whatever else it lacks.
  if (!tag) return fail(source.data_error("missing field `kind`"));
  if (*tag == "shared") {
    out = storage::FileFolder::shared();
  } else if (*tag == "class") {
    // Each id is required only under its own tag, and the test is for presence: an empty string
    // passes.
    if (!class_id) return fail(source.data_error("missing field `classId`"));
    out = storage::FileFolder::of_class(std::move(*class_id));
  } else if (*tag == "chat") {
    if (!chat_id) return fail(source.data_error("missing field `chatId`"));
    out = storage::FileFolder::of_chat(std::move(*chat_id));
  } else {
    // The tag is compared exactly, so "Class" ends here and is quoted in the message.
    return fail(source.data_error("unknown variant `" + *tag +
                                  "`, expected one of `shared`, `class`, `chat`"));
  }
  return {};
}

}  // namespace mireudam::json

namespace mireudam::storage {

using nlohmann::ordered_json;

// The empty `type_identity` argument serves only to pick the overload by type. The table is a
// function-local static: it is built on the first call, and the returned reference stays valid for
// later callers.
const json::StructReader<FileVersion>& describe(std::type_identity<FileVersion>) {
  static const auto reader = json::StructReader<FileVersion>("FileVersion")
                                 .required("n", &FileVersion::n)
                                 .required("at", &FileVersion::at)
                                 .required("label", &FileVersion::label)
                                 .required("size", &FileVersion::size)
                                 .required("ext", &FileVersion::ext);
  return reader;
}

const json::StructReader<PagePart>& describe(std::type_identity<PagePart>) {
  static const auto reader = json::StructReader<PagePart>("PagePart", 0)
                                 .required("top", &PagePart::top)
                                 .required("bottom", &PagePart::bottom);
  return reader;
}

namespace {

// Declared in table order, so the first missing required key is the first of the table; the
// metadata's keys are tested after them.
const json::StructReader<Material>& material_reader() {
  using M = Material;
  // The kind of entry follows the member's type: `optional` goes with a `std::optional`, while
  // `versions` is a plain vector and is `defaulted`, so an absent key leaves it empty. That
  // matches the writer, which omits an empty list.
  static const auto reader = json::StructReader<Material>("Material", 0)
                                 .required("classId", &M::class_id)
                                 .required("name", &M::name)
                                 .required("kind", &M::kind)
                                 .required("size", &M::size)
                                 .required("pages", &M::pages)
                                 .required("status", &M::status)
                                 .optional("note", &M::note)
                                 .optional("scan", &M::scan)
                                 .optional("aiRead", &M::ai_read)
                                 .optional("readUpTo", &M::read_up_to)
                                 .required("textLength", &M::text_length)
                                 .optional("example", &M::example)
                                 .optional("folder", &M::folder)
                                 .defaulted("versions", &M::versions)
                                 .optional("batch", &M::batch)
                                 .optional("scanState", &M::scan_state)
                                 .optional("personal", &M::personal)
                                 .merged(&M::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

// Writes all five members, even an empty `ext`, because the table above requires each of them on
// reading.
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

// The record is handed out only after both the table read and `finish_text` have succeeded, so a
// caller gets either a complete record or the error, not a half-filled one.
json::ReadResult<Material> read_material(std::string_view text) {
  auto source = json::text_source(text);
  Material record;
  if (auto done = material_reader().read_into(*source, record); !done) {
    return fail(std::move(done).error());
  }
  if (auto done = json::finish_text(*source); !done) return fail(std::move(done).error());
  return record;
}

// The counterpart of the folder reader: `of_class("c7")` becomes
// `{"kind":"class","classId":"c7"}`. A new folder kind needs a case here as well as a branch in
// the reader; without the case the object would stay empty and be refused for its missing `kind`.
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

ordered_json material_json(const Material& record) {
  ordered_json out = ordered_json::object();
  // An ordered object keeps the order of insertion, so the sequence of statements from here on is
  // the key order of the file.
  write_record_meta(out, record.meta);
  out["classId"] = record.class_id;
  out["name"] = record.name;
  out["kind"] = json::enum_name(record.kind);
  out["size"] = record.size;
  out["pages"] = record.pages;
  out["status"] = json::enum_name(record.status);
  if (record.note) out["note"] = *record.note;
  if (record.scan) out["scan"] = json::enum_name(*record.scan);
  if (record.ai_read) out["aiRead"] = *record.ai_read;
  // The optional members are tested for presence, not for value: a `read_up_to` of 0 or an
  // `example` of false is still written.
  if (record.read_up_to) out["readUpTo"] = *record.read_up_to;
  out["textLength"] = record.text_length;
  if (record.example) out["example"] = *record.example;
  if (record.folder) out["folder"] = file_folder_json(*record.folder);
  if (!record.versions.empty()) {
    ordered_json versions = ordered_json::array();
    for (const FileVersion& version : record.versions) versions.push_back(version_json(version));
    out["versions"] = std::move(versions);
  }
  if (record.batch) out["batch"] = scan_batch_json(*record.batch);
  if (record.scan_state) out["scanState"] = scan_state_json(*record.scan_state);
  if (record.personal) out["personal"] = *record.personal;
  return out;
}

std::string write_material_record(const Material& record) {
  return json::to_file_text(material_json(record));
}

std::string serialize_material(const Material& record) {
  return json::to_compact_text(material_json(record));
}

// The conversion rebuilds each object with sorted keys. Comparing the ordered form directly would
// not do, since there the order of the keys counts.
nlohmann::json material_to_value(const Material& record) {
  return nlohmann::json(material_json(record));
}

// Keeps the two members exclusive: moving a material from class "c1" to conversation "k2" leaves
// an empty `class_id` and a chat `folder`. In the class branch the id is copied before `folder` is
// reset, so the call also works when the argument refers to the material's own folder.
void set_material_folder(Material& material, const FileFolder& folder) {
  if (folder.kind == FileFolderKind::kClass) {
    material.class_id = folder.id;
    material.folder.reset();
    return;
  }
  material.class_id.clear();
  material.folder = folder;
}

// A set `folder` wins over `class_id`, also when it is of the class form. The result is a copy, so
// changing it does not move the material.
FileFolder folder_of(const Material& material) {
  return material.folder ? *material.folder : FileFolder::of_class(material.class_id);
}

// Either sign is enough: a PDF with `scan` set counts, whichever scan kind it is, and a picture
// file counts without it.
bool is_page_pictures(const Material& material) {
  return material.scan.has_value() || material.kind == MaterialKind::kImage;
}

}  // namespace mireudam::storage
