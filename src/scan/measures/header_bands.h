// Header pages of a scanned batch and their bands: which page positions carry the name and number
// header, and the pages that were not read as header pages but repeat the header pages' printed
// words or labels at the same places, which get the header pages' band as one more hidden area.
// Plain computations over the analysis's page records; they fail on nothing. Any thread, the
// records owned by the caller.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/session/scan_session.h"
#include "storage/records/form_template.h"

namespace mireudam::scan {

// The reason of the hidden area a transferred page gets.
inline constexpr std::string_view kTransferredBandReason = "transferred header bands";

// One flag per page position. When `form` has a name or number box its header rule decides
// (all; odd: positions 0, 2, 4 …; every n: multiples of max(n, 1)); otherwise `own_flags`, the
// flags found when each page was read.
std::vector<bool> header_page_flags(const std::vector<bool>& own_flags,
                                    const std::optional<storage::FormTemplate>& form);

// The header band (the extent of the header pages' hidden areas other than the "top…" ones), and
// on every other page that shares enough of the header pages' common top words or typical label
// boxes: the transferred flag and, when there is a band, an area "transferred header bands"
// appended last. Header pages are left as they are. None when no area makes a band.
std::optional<ocr::Box> transfer_header_bands(std::vector<AnalysisPageRecord>& records);

}  // namespace mireudam::scan
