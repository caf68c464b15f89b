// Reading a material record file strictly. The file form: the record metadata, then `classId`,
// `name`, `kind`, `size`, `pages`, `status`, `note`, `scan`, `aiRead`, `readUpTo`, `textLength`,
// `example`, `folder`, `versions`, `batch`, `scanState`, `personal` (see storage/material_body.h
// for which are always written and storage/records/scan_fields.h for the scan fields).
// A record is refused whole when a key stands twice, a required key is missing (tested in the
// order classId, name, kind, size, pages, status, textLength, then the metadata's), a tag is not
// one of its list (letter case counts, no fallback), a value has the wrong type (an unsigned
// number must be an integer within its width), or `null` stands for a key that may not be
// absent (`versions` included). Keys it does not know are dropped: the body kept is the writer's
// form of what was read. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "json/json_read.h"
#include "storage/material_body.h"
#include "storage/records/chat_record.h"

namespace mireudam::json {
// A `FileFolder`: an object tagged by `kind` ("shared"; "class" with `classId`; "chat" with
// `chatId`), the tag anywhere among its keys; null, booleans, numbers and strings are refused.
template <>
struct Reader<storage::FileFolder> {
  static ReadResult<void> read(Source& source, storage::FileFolder& out);
  static std::string expected() { return "internally tagged enum FileFolder"; }
};
}  // namespace mireudam::json

namespace mireudam::storage {

json::ReadResult<Material> read_material(std::string_view text);

}  // namespace mireudam::storage
