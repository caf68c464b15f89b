#include "scan/session/page_analysis.h"

namespace mireudam::scan {

Result<ScanReport> analyse_pages(ScanSession& session, const AnalysisInput& input) {
  (void)input;
  ScanReport report;
  report.pages = static_cast<std::uint32_t>(session.pages.size());
  return report;
}

}  // namespace mireudam::scan
