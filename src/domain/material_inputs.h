// The inputs of the material and file-shelf commands as the page sends them: each record is a
// JSON object (keys in any order, unknown keys ignored, a key given twice refused) or an array of
// its values in the declared order. A `FileFolder` is an object tagged by `kind` ("shared";
// "class" with `classId`; "chat" with `chatId`), the tag anywhere among its keys.
// Thread rule: the readers are immutable and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "json/json_read.h"
#include "storage/material_store.h"
#include "storage/records/material_record.h"

namespace mireudam::storage {
// `classId`, `name`, `kind`, `size`, `pages`, `status`, `note`, `scan`, `example`, `text`,
// `folder`, `bytes`; `null` is missing for the optional ones.
const json::StructReader<MaterialAddInput>& describe(std::type_identity<MaterialAddInput>);
}  // namespace mireudam::storage

namespace mireudam::domain {

// Every field required; `null` is no value for any of them.
struct FileMoveInput {
  std::string id;
  storage::FileFolder folder;
};
struct FileRenameInput {
  std::string id;
  std::string name;
};
struct FileRestoreInput {
  std::string id;
  std::uint32_t n = 0;
};

const json::StructReader<FileMoveInput>& describe(std::type_identity<FileMoveInput>);
const json::StructReader<FileRenameInput>& describe(std::type_identity<FileRenameInput>);
const json::StructReader<FileRestoreInput>& describe(std::type_identity<FileRestoreInput>);

}  // namespace mireudam::domain
