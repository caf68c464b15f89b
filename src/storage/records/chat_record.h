// Conversation: one chat of the teacher with the AI, stored as `data/chats/<id>.json`, and
// Material: the record of one of the teacher's files, stored as `data/materials/<id>.json`
// beside the material's other files. File form of both: the record metadata, then the record's
// own keys in the order the file had them. The store reads only the metadata and keeps the rest
// as it was read, so these files survive load and save unchanged. Plain value types; the body
// is held behind a pointer so that the store's header does not need the whole JSON library.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "json/json_read.h"
#include "json/ordered_value.h"
#include "storage/record_meta.h"

namespace mireudam::storage {

struct Conversation {
  RecordMeta meta;
  json::OrderedValue body;  // an object

  bool operator==(const Conversation&) const = default;
};

struct Material {
  RecordMeta meta;
  json::OrderedValue body;  // an object

  bool operator==(const Material&) const = default;
};

const json::StructReader<Conversation>& describe(std::type_identity<Conversation>);
const json::StructReader<Material>& describe(std::type_identity<Material>);

json::ReadResult<Conversation> read_chat_record(std::string_view text);
// Strict: see storage/records/material_record.h.
json::ReadResult<Material> read_material_record(std::string_view text);
nlohmann::ordered_json chat_json(const Conversation& record);
nlohmann::ordered_json material_json(const Material& record);

}  // namespace mireudam::storage
