/*
 * Turns a class into JSON and back. Reading is driven by one field table, while writing has two
 * separate paths: one builds an ordered tree, the other appends compact text straight to a string.
 * The two writers must name the same keys in the same order under the same conditions, so a new
 * field goes into the table and into both writers. The value form is derived from the tree and
 * follows it by itself.
 */
#include "storage/records/class_record.h"

#include <nlohmann/json.hpp>

#include "json/compact_writer.h"

namespace mireudam::storage {

const json::StructReader<Class>& describe(std::type_identity<Class>) {
  // Built once on the first call and kept, because callers get a reference to it. A missing
  // activityNames or levels leaves the container empty, which matches the writers leaving empty
  // ones out.
  static const auto reader = json::StructReader<Class>("Class")
                                 .required("name", &Class::name)
                                 .required("kind", &Class::kind)
                                 .required("schoolYear", &Class::school_year)
                                 .required("grade", &Class::grade)
                                 .optional("ban", &Class::ban)
                                 .optional("subject", &Class::subject)
                                 .required("memberIds", &Class::member_ids)
                                 .defaulted("activityNames", &Class::activity_names)
                                 .defaulted("levels", &Class::levels)
                                 .merged(&Class::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

json::ReadResult<Class> read_class_record(std::string_view text) {
  return json::read_text<Class>(text);
}

nlohmann::ordered_json class_json(const Class& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  out["name"] = record.name;
  out["kind"] = std::string(json::enum_name(record.kind));
  out["schoolYear"] = record.school_year;
  out["grade"] = record.grade;
  // The test is for presence, not value: a ban of 0 that is set is still written.
  if (record.ban) out["ban"] = *record.ban;
  if (record.subject) out["subject"] = *record.subject;
  out["memberIds"] = record.member_ids;
  if (!record.activity_names.empty()) out["activityNames"] = record.activity_names;
  if (!record.levels.empty()) {
    nlohmann::ordered_json levels = nlohmann::ordered_json::object();
    // The map iterates in ascending byte order and the ordered object keeps insertion order, so
    // the level keys come out sorted.
    for (const auto& [student_id, level] : record.levels) {
      levels[student_id] = std::string(json::enum_name(level));
    }
    out["levels"] = std::move(levels);
  }
  return out;
}

void append_class_text(std::string& out, const Class& record) {
  json::CompactWriter json(out);
  json.begin_object();
  append_record_meta(json, record.meta);
  json.key("name");
  json.string(record.name);
  json.key("kind");
  json.string(json::enum_name(record.kind));
  json.key("schoolYear");
  json.number(record.school_year);
  json.key("grade");
  json.number(record.grade);
  if (record.ban) {
    json.key("ban");
    json.number(*record.ban);
  }
  if (record.subject) {
    json.key("subject");
    json.string(*record.subject);
  }
  json.key("memberIds");
  json.strings(record.member_ids);
  if (!record.activity_names.empty()) {
    json.key("activityNames");
    json.strings(record.activity_names);
  }
  if (!record.levels.empty()) {
    json.key("levels");
    json.begin_object();
    for (const auto& [student_id, level] : record.levels) {
      json.member(student_id);
      json.string(json::enum_name(level));
    }
    json.end_object();
  }
  json.end_object();
}

// Rebuilding as nlohmann::json sorts object keys but leaves arrays alone, so member ids [a, b] and
// [b, a] give unequal values.
nlohmann::json class_to_value(const Class& record) { return nlohmann::json(class_json(record)); }

}  // namespace mireudam::storage
