// The page results of a finished scan's analysis and its report: per page the boxes to hide and
// how much of the page they and the teacher's areas cover, the pages the teacher must look at
// (suspect, widely covered, unreadable), and the ScanReport put together from every stage. The
// page results are written into the session's page entries as they are made; the caller holds
// the sessions mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/form/form_choice.h"
#include "scan/session/group_heads.h"
#include "scan/session/group_owners.h"
#include "scan/session/scan_report.h"
#include "scan/session/scan_session.h"

namespace mireudam::scan {

struct PageResults {
  std::vector<std::uint32_t> suspect;
  std::vector<ScanWide> wide;
  std::vector<std::uint32_t> unreadable;
};

// Per page, in ascending page number (records and flags by position): the entry takes the
// record's hidden areas and transferred flag, its hidden boxes (the areas' boxes, then
// `hidden_boxes` of the page), its covered share and box count (the teacher's areas counted too).
// A page the reading found unreadable is listed as such unless it is settled (a header page with
// form boxes or label words, or a class-table page) or the teacher marked an area on it.
PageResults page_results(ScanSession& session, const std::vector<AnalysisPageRecord>& records,
                         const std::vector<bool>& header_flags, const HiddenBoxes& hidden_boxes,
                         bool form_has_boxes);

// covered × 100 rounded half away from zero; negative gives 0, too large the largest value.
std::uint32_t covered_percent(float covered);

// What the report is made of besides the session and the input.
struct ReportParts {
  const FormInForce& form;
  const std::vector<bool>& header_flags;
  bool class_wide = false;
  std::vector<std::uint32_t> roster_bans;
  OwnerOutcome owners;
  std::vector<ScanGroup> groups;
  std::vector<ScanStudentRef> missing;
  std::vector<std::uint32_t> presenter_pages;
  std::vector<std::uint32_t> margin_pages;
  std::optional<std::string> first_page;
  PageResults pages;
};

// The report, field by field; the assign and the class from the analysis input's values.
ScanReport finish_report(const ScanSession& session, const storage::ScanAssign& assign,
                         const std::string& class_name, std::uint32_t roster_rows,
                         ReportParts parts);

}  // namespace mireudam::scan
