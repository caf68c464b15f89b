#include "storage/records/material_record.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "json/json_member_read.h"
#include "storage/record_meta.h"
#include "storage/records/scan_fields.h"

namespace mireudam::json {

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
    const std::string& name = **key;
    ReadResult<void> done;
    if (name == "kind") {
      done = read_member_once(source, tag, name);
    } else if (name == "classId") {
      done = read_member_once(source, class_id, name);
    } else if (name == "chatId") {
      done = read_member_once(source, chat_id, name);
    } else {
      done = source.skip();
    }
    if (!done) return done;
  }
  if (!tag) return fail(source.data_error("missing field `kind`"));
  if (*tag == "shared") {
    out = storage::FileFolder::shared();
  } else if (*tag == "class") {
    if (!class_id) return fail(source.data_error("missing field `classId`"));
    out = storage::FileFolder::of_class(std::move(*class_id));
  } else if (*tag == "chat") {
    if (!chat_id) return fail(source.data_error("missing field `chatId`"));
    out = storage::FileFolder::of_chat(std::move(*chat_id));
  } else {
    return fail(source.data_error("unknown variant `" + *tag +
                                  "`, expected one of `shared`, `class`, `chat`"));
  }
  return {};
}

}  // namespace mireudam::json

namespace mireudam::storage {
namespace {

// The record as its file holds it, every field typed.
struct MaterialFile {
  RecordMeta meta;
  MaterialBody body;
  std::optional<ScanBatch> batch;
  std::optional<ScanState> scan_state;
};

template <class F>
auto body_member(F MaterialBody::*member) {
  return [member](json::Source& source, MaterialFile& file) {
    return json::Reader<F>::read(source, file.body.*member);
  };
}

}  // namespace

const json::StructReader<FileVersion>& describe(std::type_identity<FileVersion>) {
  static const auto reader = json::StructReader<FileVersion>("FileVersion")
                                 .required("n", &FileVersion::n)
                                 .required("at", &FileVersion::at)
                                 .required("label", &FileVersion::label)
                                 .required("size", &FileVersion::size)
                                 .required("ext", &FileVersion::ext);
  return reader;
}

namespace {

const json::StructReader<MaterialFile>& material_file_reader() {
  using json::Presence;
  using B = MaterialBody;
  static const auto reader =
      json::StructReader<MaterialFile>("Material", 0)
          .custom("classId", Presence::kRequired, body_member(&B::class_id))
          .custom("name", Presence::kRequired, body_member(&B::name))
          .custom("kind", Presence::kRequired, body_member(&B::kind))
          .custom("size", Presence::kRequired, body_member(&B::size))
          .custom("pages", Presence::kRequired, body_member(&B::pages))
          .custom("status", Presence::kRequired, body_member(&B::status))
          .custom("note", Presence::kOptional, body_member(&B::note))
          .custom("scan", Presence::kOptional, body_member(&B::scan))
          .custom("aiRead", Presence::kOptional, body_member(&B::ai_read))
          .custom("readUpTo", Presence::kOptional, body_member(&B::read_up_to))
          .custom("textLength", Presence::kRequired, body_member(&B::text_length))
          .custom("example", Presence::kOptional, body_member(&B::example))
          .custom("folder", Presence::kOptional, body_member(&B::folder))
          .custom("versions", Presence::kDefaulted, body_member(&B::versions))
          .optional("batch", &MaterialFile::batch)
          .optional("scanState", &MaterialFile::scan_state)
          .custom("personal", Presence::kOptional, body_member(&B::personal))
          .merged(&MaterialFile::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

}  // namespace

json::ReadResult<Material> read_material(std::string_view text) {
  auto source = json::text_source(text);
  MaterialFile file;
  if (auto done = material_file_reader().read_into(*source, file); !done) {
    return fail(std::move(done).error());
  }
  if (auto done = json::finish_text(*source); !done) return fail(std::move(done).error());
  if (file.batch) file.body.batch = scan_batch_json(*file.batch);
  if (file.scan_state) file.body.scan_state = scan_state_json(*file.scan_state);
  Material record;
  record.meta = std::move(file.meta);
  write_material_body(record, file.body);
  return record;
}

}  // namespace mireudam::storage
