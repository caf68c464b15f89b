/*
 * Converts the metadata block between RecordMeta and JSON, with one reader description and writers
 * for ordered, key-sorted and compact output. The key names are spelled out in the description, in
 * the shared object writer and in the compact writer, so a new or renamed key must be changed in
 * all three.
 */
#include "storage/record_meta.h"

#include <nlohmann/json.hpp>

#include "json/compact_writer.h"

namespace mireudam::storage {

const json::StructReader<RecordMeta>& describe(std::type_identity<RecordMeta>) {
  // Built once, on the first call, and kept for the life of the process, so the returned reference
  // stays valid.
  static const auto reader = json::StructReader<RecordMeta>("RecordMeta")
                                 .required("id", &RecordMeta::id)
                                 .required("createdAt", &RecordMeta::created_at)
                                 .required("updatedAt", &RecordMeta::updated_at)
                                 .required("rev", &RecordMeta::rev)
                                 .required("updatedBy", &RecordMeta::updated_by)
                                 .optional("deletedAt", &RecordMeta::deleted_at);
  return reader;
}

namespace {

template <class Json>
void write_meta(Json& object, const RecordMeta& meta) {
  // In an ordered object the order of these assignments becomes the key order, so `id` comes first
  // if the object starts empty.
  object["id"] = meta.id;
  object["createdAt"] = meta.created_at;
  object["updatedAt"] = meta.updated_at;
  object["rev"] = meta.rev;
  object["updatedBy"] = meta.updated_by;
  if (meta.deleted_at) object["deletedAt"] = *meta.deleted_at;
}

}  // namespace

void write_record_meta(nlohmann::ordered_json& object, const RecordMeta& meta) {
  write_meta(object, meta);
}

void append_record_meta(json::CompactWriter& json, const RecordMeta& meta) {
  json.key("id");
  json.string(meta.id);
  json.key("createdAt");
  json.string(meta.created_at);
  json.key("updatedAt");
  json.string(meta.updated_at);
  json.key("rev");
  json.number(meta.rev);
  json.key("updatedBy");
  json.string(meta.updated_by);
  if (meta.deleted_at) {
    json.key("deletedAt");
    json.string(*meta.deleted_at);
  }
}

void write_record_meta_value(nlohmann::json& object, const RecordMeta& meta) {
  write_meta(object, meta);
}

}  // namespace mireudam::storage
