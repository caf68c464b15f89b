/*
 * Builds the tables that tell the JSON reader which key fills which field of a command's input.
 * Each `describe` overload is chosen by its `std::type_identity` argument and returns a reference
 * to a function-local static, which C++ builds once, on the first call, even when threads race.
 * The fields are chained in the order that the array form follows.
 */
#include "domain/material_inputs.h"

namespace mireudam::storage {

// A field inserted in the middle would shift the later places of the array form, where `folder` is
// eleventh and `bytes` twelfth. `classId` is required even beside a `folder`, though
// `import_material` uses it only when `folder` is missing.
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

// In the array form, `["x", 3]` fills `id` with x and `n` with 3.
const json::StructReader<FileRestoreInput>& describe(std::type_identity<FileRestoreInput>) {
  static const auto reader = json::StructReader<FileRestoreInput>("FileRestoreInput")
                                 .required("id", &FileRestoreInput::id)
                                 .required("n", &FileRestoreInput::n);
  return reader;
}

}  // namespace mireudam::domain
