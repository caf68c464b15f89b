#include "storage/records/draft_record.h"

#include "storage/records/record_body.h"

namespace mireudam::storage {

const json::StructReader<Draft>& describe(std::type_identity<Draft>) {
  static const auto reader = json::StructReader<Draft>("Draft")
                                 .required("studentId", &Draft::student_id)
                                 .required("sectionKey", &Draft::section_key)
                                 .optional("classId", &Draft::class_id)
                                 .merged(&Draft::meta, describe(std::type_identity<RecordMeta>{}))
                                 .rest([](CapturedEntries& entries, Draft& draft) {
                                   return read_body_entries(entries, draft.body);
                                 });
  return reader;
}

json::ReadResult<Draft> read_draft_record(std::string_view text) {
  auto source = json::text_source(text);
  Draft draft;
  if (auto done = describe(std::type_identity<Draft>{}).read_into(*source, draft); !done) {
    return fail(std::move(done).error());
  }
  if (auto done = json::finish_text(*source); !done) return fail(std::move(done).error());
  return draft;
}

nlohmann::ordered_json draft_json(const Draft& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  out["studentId"] = record.student_id;
  out["sectionKey"] = record.section_key;
  if (record.class_id) out["classId"] = *record.class_id;
  for (const auto& [key, value] : record.body.items()) out[key] = value;
  return out;
}

}  // namespace mireudam::storage
