/*
 * Reads back the report of a scan that waits for review and writes a report and its material as
 * one JSON object.
 */
#include "scan/service/scan_result.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "scan/service/kept_result.h"
#include "storage/material_store.h"

namespace mireudam::scan {

Result<ScanAnswer> read_scan_result(const storage::RecordStore& store, std::string_view id) {
  auto material = storage::get_material(store, id);
  if (!material) return fail(std::move(material).error());
  // A material without a scan state counts as not waiting, so load_kept is not called for it.
  const bool waiting =
      material->scan_state && material->scan_state->step == storage::ScanStep::kWaiting;
  if (!waiting) return fail(std::string(kNoKeptResult));
  auto kept = load_kept(store.paths().data_dir, *material);
  if (!kept) return fail(std::move(kept).error());
  // The material is moved only now because load_kept above still needed it.
  return ScanAnswer{std::move(kept->report), std::move(*material)};
}

nlohmann::ordered_json write_scan_answer(const ScanReport& report,
                                         const storage::Material& material) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The object keeps insertion order, so swapping these two writes would change the order of the
  // answer's keys.
  write_scan_report(out, report);
  out["material"] = storage::material_json(material);
  return out;
}

}  // namespace mireudam::scan
