// The kept scan result: what the review of a finished scan works from, days later and after a
// restart, stored as entry 0 of the material's page store (scan/service/page_store.h). Compact
// JSON, keys in this order:
//   Kept      report (ScanReport), pages (KeptPage list, ascending page number), form
//             (FormTemplate, or null when the scan used none), formSavedBefore
//   KeptPage  n, painted (name boxes plus hidden boxes painted on the kept picture), stamped
//             (ids of the students whose names became their labels: once each, sorted by bytes)
// Reading: keys in any order, unknown keys skipped; form and formSavedBefore default to none and
// false, stamped to an empty list; a repeated key, a wrong type or a missing required key makes
// the whole text unreadable. Both also come as arrays of their values, Kept without its last two,
// KeptPage without its last one. Plain value types; pure functions except load_kept, which reads
// the page store without a lock. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "scan/session/scan_report.h"
#include "storage/records/form_template.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요."
extern const std::string_view kNoKeptResult;

struct KeptPage {
  std::uint32_t n = 0;
  std::uint32_t painted = 0;
  std::vector<std::string> stamped;
  bool operator==(const KeptPage&) const = default;
};

struct Kept {
  ScanReport report;
  std::vector<KeptPage> pages;
  std::optional<storage::FormTemplate> form;
  bool form_saved_before = false;
  bool operator==(const Kept&) const = default;
};

// One page's record: painted = name boxes + hidden boxes (unsigned 32-bit, wrapping as such),
// stamped = the stamps' student ids sorted by bytes, each once.
KeptPage kept_page(std::uint32_t n, std::uint32_t name_boxes, std::uint32_t hidden_boxes,
                   std::vector<std::string> stamp_ids);

// The compact text stored as entry 0.
std::string kept_text(const Kept& kept);
// The text back: white space (space, tab, line feed, carriage return) may stand around the
// value, nothing else; the reader's message on refusal.
json::ReadResult<Kept> read_kept_text(std::string_view text);

// The reader of the `pages` array.
json::ReadResult<void> read_kept_pages(json::Source& source, std::vector<KeptPage>& out);

// The kept result of a material already looked up, or kNoKeptResult: no store, no entry 0, or a
// text that does not read (the reader's own message is never shown). Changes nothing.
Result<Kept> load_kept(const std::filesystem::path& data_dir, const storage::Material& material);

const json::StructReader<KeptPage>& describe(std::type_identity<KeptPage>);
const json::StructReader<Kept>& describe(std::type_identity<Kept>);

}  // namespace mireudam::scan
