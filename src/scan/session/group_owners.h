// The owners of a finished scan's page groups: which roster student each group with a head page
// belongs to, how sure that is and why not, the check of an order assignment against the
// handwritten names, and the report's groups and missing students. One step of the page
// analysis; the handwriting model is only read. Pure apart from the one warning logged when the
// recogniser is needed and did not load (no name, no path in it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/material_class.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/session/group_heads.h"
#include "scan/session/scan_report.h"
#include "storage/records/scan_fields.h"
#include "util/result.h"

namespace mireudam::scan {

// The handwriting recogniser, or the text of its load failure. With an empty roster the caller
// passes an empty failure text: the model is then never needed.
using HandwritingInput = std::variant<handocr::SharedHandwritingModel, std::string>;

struct OwnerCandidateChoice {
  std::size_t row = 0;          // roster index
  std::optional<double> share;  // none for a student offered without a reading
  bool operator==(const OwnerCandidateChoice&) const = default;
};

// One group's owner. Status codes as ScanGroupStatus (0 auto, 1 check, 2 none, 3 nobody,
// 4 unmatched); reason codes 0 … 5 have a text, any other none.
struct OwnerDecision {
  std::optional<std::size_t> owner;  // roster index
  std::vector<OwnerCandidateChoice> candidates;
  double confidence = 0;
  std::uint8_t status = 2;
  std::optional<std::uint8_t> why;
};

struct OwnerOutcome {
  std::optional<std::vector<OwnerDecision>> decisions;  // one per group record, or none at all
  std::optional<std::string> unmatched;
  std::optional<std::uint32_t> shift_from;  // page number
  bool batch = false;
};

// "이 반 명단이 없어 학생을 맞출 수 없어요."
extern const std::string_view kNoRosterToMatch;
// "이 PC에서 손글씨를 읽을 수 없어 학생을 직접 골라 주세요."
extern const std::string_view kNoHandwritingToMatch;
// "그 학생이 이 반 명단에 없어요."
extern const std::string_view kStudentNotOnRoster;

// The owner decisions of the groups. Fails with kStudentNotOnRoster (one student who is not on
// the roster) or the handwriting reader's text unchanged.
Result<OwnerOutcome> assign_owners(const std::vector<GroupRecord>& groups,
                                   const std::vector<domain::ScanRosterRow>& roster,
                                   const storage::ScanAssign& assign,
                                   const HandwritingInput& handwriting);

// The most groups one student may own: 1, or ⌈readings ÷ rows⌉ when readings > 1.2 × rows.
std::uint32_t owner_capacity(std::size_t readings, std::size_t rows);

// The report's groups in group order; each decision's owner is also written into its record.
std::vector<ScanGroup> make_report_groups(
    std::vector<GroupRecord>& groups, const std::optional<std::vector<OwnerDecision>>& decisions,
    const std::vector<domain::ScanRosterRow>& roster, bool class_wide);

// The roster students, in roster order, who own no group; empty without decisions or for one
// assigned student. Reads the owners make_report_groups wrote.
std::vector<ScanStudentRef> missing_students(
    const std::vector<GroupRecord>& groups,
    const std::optional<std::vector<OwnerDecision>>& decisions,
    const std::vector<domain::ScanRosterRow>& roster, const storage::ScanAssign& assign);

// The report's text of a reason code; none outside 0 … 5. Code 4 names the missing box.
std::optional<std::string> owner_reason_text(std::uint8_t code, bool has_name_crop);

}  // namespace mireudam::scan
