// The page analysis of a finished scan: all pages of a material's live session looked at
// together, giving the form they follow, whether the material is class-wide, the header pages,
// one page group per hand-in with its head page read, the owner of every group and the pages the
// teacher must look at, as the ScanReport the review shows. It leaves the form to keep in the
// session (only on success) and its page results in the page entries (as it goes).
// One synchronous computation, called by the scan's finishing step while it holds the sessions
// mutex: it reads and writes no file and takes no lock; the handwriting model is only read.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/material_class.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/session/group_owners.h"
#include "scan/session/scan_report.h"
#include "scan/session/scan_session.h"
#include "storage/records/form_template.h"
#include "storage/records/scan_fields.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::scan {

struct AnalysisInput {
  std::vector<domain::ScanRosterRow> roster;  // in roster order
  std::string class_name;
  HandwritingInput handwriting = std::string();
  storage::ScanAssign assign;
  std::vector<storage::FormTemplate> saved_forms;  // in file order
  std::string file_name;                           // the material's, for a new form's name
  std::optional<storage::DrawnForm> drawn_form;    // drawn in this finishing
  // A new form's id and saving time: the store's (fake ones in tests); the system's when null.
  const util::Clock* clock = nullptr;
  util::RandomSource* random = nullptr;
};

// The report of the session's pages. Fails, with no report, with
// "{}명 × {}쪽 = {}쪽인데 파일은 {}쪽이에요." (an order assignment that does not fit the pages),
// "그 학생이 이 반 명단에 없어요." (one student who is not on the roster), the picture failure
// text of a head page or the first page that cannot be decoded, or the handwriting reader's text;
// then the session's form and its flag stay as they were while the page entries keep the
// clean-up, the stamps removed and the page results already written.
Result<ScanReport> analyse_pages(ScanSession& session, const AnalysisInput& input);

}  // namespace mireudam::scan
