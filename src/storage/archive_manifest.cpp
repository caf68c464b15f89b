#include "storage/archive_manifest.h"

#include <nlohmann/json.hpp>

#include "base/version.h"
#include "storage/data_meta.h"
#include "json/json_write.h"
#include "util/timestamp.h"

namespace mireudam::storage {

std::string manifest_text(const ExportManifest& manifest) {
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

ExportManifest backup_manifest(const RecordStore& store) {
  ExportManifest manifest;
  manifest.app_version = kVersion;
  manifest.schema_version = kCurrentDataFormat;
  {
    const ReadLocked locked = store.read();
    manifest.teacher = locked->settings.profile.teacher_name;
    manifest.counts = count_live_records(locked.state());
  }
  manifest.exported_at = util::now_timestamp(store.context().clock);
  return manifest;
}

}  // namespace mireudam::storage
