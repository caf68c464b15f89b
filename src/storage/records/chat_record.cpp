#include "storage/records/chat_record.h"

#include "storage/records/material_record.h"
#include "storage/records/record_body.h"

namespace mireudam::storage {
namespace {

template <class Record>
json::StructReader<Record> body_reader(const char* name) {
  return json::StructReader<Record>(name)
      .merged(&Record::meta, describe(std::type_identity<RecordMeta>{}))
      .rest([](CapturedEntries& entries, Record& record) {
        return read_body_entries(entries, *record.body);
      });
}

template <class Record>
nlohmann::ordered_json body_json(const Record& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  for (const auto& [key, value] : record.body->items()) out[key] = value;
  return out;
}

}  // namespace

const json::StructReader<Conversation>& describe(std::type_identity<Conversation>) {
  static const auto reader = body_reader<Conversation>("Conversation");
  return reader;
}

const json::StructReader<Material>& describe(std::type_identity<Material>) {
  static const auto reader = body_reader<Material>("Material");
  return reader;
}

json::ReadResult<Conversation> read_chat_record(std::string_view text) {
  return json::read_text<Conversation>(text);
}

json::ReadResult<Material> read_material_record(std::string_view text) {
  return read_material(text);
}

nlohmann::ordered_json chat_json(const Conversation& record) { return body_json(record); }
nlohmann::ordered_json material_json(const Material& record) { return body_json(record); }

}  // namespace mireudam::storage
