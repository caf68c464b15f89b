#include "domain/material_inputs.h"

#include <optional>
#include <utility>

namespace mireudam::json {

namespace {

// One text member of the folder object, refused when it stands twice.
ReadResult<void> read_once(Source& source, std::optional<std::string>& slot,
                           const std::string& key) {
  if (slot) return fail(source.key_error("duplicate field `" + key + "`"));
  std::string value;
  if (auto done = Reader<std::string>::read(source, value); !done) return done;
  slot = std::move(value);
  return {};
}

}  // namespace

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
      done = read_once(source, tag, name);
    } else if (name == "classId") {
      done = read_once(source, class_id, name);
    } else if (name == "chatId") {
      done = read_once(source, chat_id, name);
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

const json::StructReader<MaterialAddInput>& describe(std::type_identity<MaterialAddInput>) {
  static const auto reader = json::StructReader<MaterialAddInput>("MaterialAddInput")
                                 .required("classId", &MaterialAddInput::class_id)
                                 .required("name", &MaterialAddInput::name)
                                 .required("kind", &MaterialAddInput::kind)
                                 .required("size", &MaterialAddInput::size)
                                 .required("pages", &MaterialAddInput::pages)
                                 .required("status", &MaterialAddInput::status)
                                 .optional("note", &MaterialAddInput::note)
                                 .optional("scan", &MaterialAddInput::scan)
                                 .optional("example", &MaterialAddInput::example)
                                 .required("text", &MaterialAddInput::text)
                                 .optional("folder", &MaterialAddInput::folder)
                                 .optional("bytes", &MaterialAddInput::bytes);
  return reader;
}

}  // namespace mireudam::storage

namespace mireudam::domain {

const json::StructReader<FileMoveInput>& describe(std::type_identity<FileMoveInput>) {
  static const auto reader = json::StructReader<FileMoveInput>("FileMoveInput")
                                 .required("id", &FileMoveInput::id)
                                 .required("folder", &FileMoveInput::folder);
  return reader;
}

const json::StructReader<FileRenameInput>& describe(std::type_identity<FileRenameInput>) {
  static const auto reader = json::StructReader<FileRenameInput>("FileRenameInput")
                                 .required("id", &FileRenameInput::id)
                                 .required("name", &FileRenameInput::name);
  return reader;
}

const json::StructReader<FileRestoreInput>& describe(std::type_identity<FileRestoreInput>) {
  static const auto reader = json::StructReader<FileRestoreInput>("FileRestoreInput")
                                 .required("id", &FileRestoreInput::id)
                                 .required("n", &FileRestoreInput::n);
  return reader;
}

}  // namespace mireudam::domain
