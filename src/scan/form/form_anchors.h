// The words by which a saved form is recognised: the pages of a scan session in page order, the
// top words of its first three pages, and the anchor list of a new form (at most 12 top words
// that stand on 60 % of the header pages, the most widespread first). The session is only read;
// the caller holds the sessions mutex. Pure functions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/session/scan_session.h"

namespace mireudam::scan {

// Every page entry, ascending by page number.
std::vector<std::reference_wrapper<const ScanPageEntry>> session_pages(const ScanSession& session);

// The top words of the first three pages, page after page, repeats kept.
std::vector<std::string> leading_page_words(const ScanSession& session);

// The top words standing on at least 0.6 of the header pages (of the first three pages when no
// page was read as a header page), by how many pages hold them, then by text; at most 12.
std::vector<std::string> form_anchors(const ScanSession& session);

}  // namespace mireudam::scan
