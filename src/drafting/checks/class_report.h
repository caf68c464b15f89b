// The class report of one class and record section, from the record store to its JSON form:
// gathering, the lint context of the settings with the class's subject, the school year's check
// and lint rules, and the findings. Reads only, starts no AI request, emits no event; the same
// records give the same report byte for byte. Any thread; CPU work of up to about 100 ms for a
// class of 35, so callers keep it off the pool that answers store reads.
#pragma once

#include <string_view>

#include "drafting/checks/internal/class_report_compute.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai::checks {

// Fails only as gather_class_report does (the class sentence, then the section sentence).
Result<ClassReport> build_class_report(const storage::RecordStoreRead& records,
                                       std::string_view class_id, std::string_view section_key);

}  // namespace mireudam::ai::checks
