// RecordMeta: the block of metadata that every stored record carries, written first in every
// record's JSON object: `id`, `createdAt`, `updatedAt`, `rev`, `updatedBy` and, only while the
// record is deleted, `deletedAt` (never written as null). Timestamps are kept as text exactly as
// read or stamped. Plain value type.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "json/json_read.h"

namespace mireudam::json {
class CompactWriter;
}

namespace mireudam::storage {

struct RecordMeta {
  std::string id;
  std::string created_at;
  std::string updated_at;
  std::uint64_t rev = 0;
  std::string updated_by;
  std::optional<std::string> deleted_at;  // absent: live

  bool live() const { return !deleted_at.has_value(); }
  bool operator==(const RecordMeta&) const = default;
};

// Reads the six keys out of a record's object (merged into every record reader): the four texts
// and `rev` (u64) are required, `deletedAt` may be absent or null.
const json::StructReader<RecordMeta>& describe(std::type_identity<RecordMeta>);

// Adds the metadata keys, in their fixed order, to an ordered object that is being written: the
// record file form and the compact form of command results (the same keys; they differ only in
// layout when dumped).
void write_record_meta(nlohmann::ordered_json& object, const RecordMeta& meta);
// The same keys written straight into compact text, inside an object the writer has begun.
void append_record_meta(json::CompactWriter& json, const RecordMeta& meta);
// The value form: a key-sorted json object, as exported data and some results are built.
void write_record_meta_value(nlohmann::json& object, const RecordMeta& meta);

}  // namespace mireudam::storage
