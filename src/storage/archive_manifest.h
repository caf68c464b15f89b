// ExportManifest: the entry "export-manifest.json" that opens every export and backup archive and
// tells the import what it holds. File form: pretty JSON (two-space indent, Korean unescaped, no
// final line break) with the keys appVersion, schemaVersion, teacher, exportedAt and counts
// {classes, students, notes, drafts}, always all five, in that order.
// Plain values and pure functions, except backup_manifest, which takes the store's read lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_read.h"
#include "storage/record_store.h"

namespace mireudam::storage {

struct ExportManifest {
  std::string app_version;
  std::uint32_t schema_version = 0;
  std::string teacher;
  std::string exported_at;  // record timestamp form
  RecordCounts counts;

  bool operator==(const ExportManifest&) const = default;
};

// The manifest's file form.
std::string manifest_text(const ExportManifest& manifest);

const json::StructReader<RecordCounts>& describe(std::type_identity<RecordCounts>);
const json::StructReader<ExportManifest>& describe(std::type_identity<ExportManifest>);

// Reads the manifest strictly (a leading byte-order mark dropped): all five keys and the four
// counts required, a key given twice refused, other keys passed over, nothing after the value.
json::ReadResult<ExportManifest> read_manifest_text(std::string_view text);

// The manifest of the store as it is now: this program's version, the current data format, the
// settings' teacher name, the store clock's time and the live counts. Holds the read lock only
// while it reads the settings and counts.
ExportManifest backup_manifest(const RecordStore& store);
// The same values read from the state of a caller that already holds the store's lock (an import
// writes its backup under the write lock it holds), timed by `clock`.
ExportManifest backup_manifest(const RecordStoreState& state, const util::Clock& clock);

}  // namespace mireudam::storage
