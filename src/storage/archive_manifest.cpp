/*
 * Converts the manifest between its struct and its JSON text, and fills one from the record store.
 * The key names stand twice, in the readers and in the writer, so a key changed in one place must
 * change in the other or a written manifest no longer reads back.
 */
#include "storage/archive_manifest.h"

#include <nlohmann/json.hpp>

#include "base/version.h"
#include "storage/data_meta.h"
#include "json/json_write.h"
#include "util/timestamp.h"

namespace mireudam::storage {

namespace {

const json::StructReader<RecordCounts>& counts_reader() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid; the language makes this first initialisation thread-safe.
  static const auto reader = json::StructReader<RecordCounts>("RecordCounts")
                                 .required("classes", &RecordCounts::classes)
                                 .required("students", &RecordCounts::students)
                                 .required("notes", &RecordCounts::notes)
                                 .required("drafts", &RecordCounts::drafts);
  return reader;
}

}  // namespace

const json::StructReader<RecordCounts>& describe(std::type_identity<RecordCounts>) {
  return counts_reader();
}

const json::StructReader<ExportManifest>& describe(std::type_identity<ExportManifest>) {
  static const auto reader = json::StructReader<ExportManifest>("ExportManifest")
                                 .required("appVersion", &ExportManifest::app_version)
                                 .required("schemaVersion", &ExportManifest::schema_version)
                                 .required("teacher", &ExportManifest::teacher)
                                 .required("exportedAt", &ExportManifest::exported_at)
                                 .required("counts", &ExportManifest::counts);
  return reader;
}

json::ReadResult<ExportManifest> read_manifest_text(std::string_view text) {
  return json::read_text<ExportManifest>(text);
}

std::string manifest_text(const ExportManifest& manifest) {
  // The ordered type keeps keys as inserted, so the order of these assignments is the order in the
  // file. Plain nlohmann::json sorts its keys, which would put "counts" second, right after
  // "appVersion".
  nlohmann::ordered_json counts;
  counts["classes"] = manifest.counts.classes;
  counts["students"] = manifest.counts.students;
  counts["notes"] = manifest.counts.notes;
  counts["drafts"] = manifest.counts.drafts;
  nlohmann::ordered_json value;
  value["appVersion"] = manifest.app_version;
  value["schemaVersion"] = manifest.schema_version;
  value["teacher"] = manifest.teacher;
  value["exportedAt"] = manifest.exported_at;
  value["counts"] = std::move(counts);
  return json::to_file_text(value);
}

// Takes no lock itself: the teacher name and the counts agree with each other only because the
// caller keeps the state locked throughout the call.
ExportManifest backup_manifest(const RecordStoreState& state, const util::Clock& clock) {
  ExportManifest manifest;
  manifest.app_version = kVersion;
  manifest.schema_version = kCurrentDataFormat;
  manifest.teacher = state.settings.profile.teacher_name;
  manifest.counts = count_live_records(state);
  manifest.exported_at = util::now_timestamp(clock);
  return manifest;
}

ExportManifest backup_manifest(const RecordStore& store) {
  // The named guard lives until the return, so the state reference passed on stays covered by the
  // lock. The values are read by the other overload, which does not lock again.
  const ReadLocked locked = store.read();
  return backup_manifest(locked.state(), store.context().clock);
}

}  // namespace mireudam::storage
