// What the class report reads from the record store for one class and one record section: the
// members in number order with their chosen texts, evidence, keywords and trait orders, and the
// earlier texts each text may have been copied from. Reads only through the read-only record
// interface, each call under the store's read lock for its own duration; writes nothing. Any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/checks/internal/class_report_blocks.h"
#include "drafting/internal/evidence_note.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai::checks {

// A text the member's text may reuse: a draft of another section, of last year's record of the
// same student, or of a same-named student of another school year.
struct OtherRecordText {
  PastReuseKind kind = PastReuseKind::kOtherSection;
  std::string section_key;
  std::uint32_t school_year = 0;  // of the student who owns the text
  std::string text;

  bool operator==(const OtherRecordText&) const = default;
};

struct ReportMember {
  std::string student_id;
  std::uint32_t no = 0;
  std::string name;
  std::string text;                    // the chosen draft's current text, or ""
  std::vector<EvidenceNote> evidence;  // selected entries, then concerns
  std::vector<std::string> keywords;
  std::vector<OtherRecordText> others;  // other sections first, then earlier or same-named ones
  std::optional<std::string> trait_order;

  bool operator==(const ReportMember&) const = default;
};

struct ClassReportInput {
  std::string class_id;
  std::string section_key;
  std::uint32_t limit_bytes = 0;
  std::vector<ReportMember> members;  // number, then name, then id; each student once
};

inline constexpr std::string_view kReportClassNotFound =
    "반을 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.";

// The input of the report. Fails with kReportClassNotFound for an unknown or deleted class
// (checked first) and "알 수 없는 학교생활기록부 항목입니다: {key}" for a key the school year's
// section list lacks. Missing students, drafts, notes or card list only shrink the input.
Result<ClassReportInput> gather_class_report(const storage::RecordStoreRead& records,
                                             std::string_view class_id,
                                             std::string_view section_key);

}  // namespace mireudam::ai::checks
