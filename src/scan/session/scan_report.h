// ScanReport: what a finished scan tells the teacher and the review steps after it, with its
// parts. One JSON object per record, compact, keys in the order of the fields below:
//   ScanReport     pages, turned, turnedBy, batch, form?, needsBoxes, className, roster,
//                  rosterBans, unmatched?, groups, missing, presenterPages, marginPages, wide,
//                  unreadable, suspect, firstPage?, stamped, unlisted, assign?, classWide,
//                  shiftFrom?
//   ScanGroup      index, pages, status, why?, studentId?, candidates (only when not empty),
//                  nameCrop?, numberCrop?
//   ScanCandidate  studentId, share? (the shortest text of the 32-bit float, "1.0" for one;
//                  null when it is not finite, which reads back as absent)
//   ScanStudentRef studentId, no, name     ScanWide page, percent
//   ScanFormInfo   name, savedBefore, marked
// "?" marks a member left out when absent, never written as null. Reading: keys in any order,
// unknown keys ignored; null reads as absent for the "?" members; stamped, unlisted, classWide and
// marked default to 0 and false, candidates to an empty list; every other key is required. A
// repeated key, a wrong type, a count that is negative, fractional, an exponent or above
// 4294967295, or a status other than the five refuses the whole report.
// Plain value types; pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"

namespace mireudam::scan {

// How a group's owner was decided: "auto", "check", "none", "nobody", "unmatched".
enum class ScanGroupStatus { kAuto, kCheck, kNone, kNobody, kUnmatched };

struct ScanCandidate {
  std::string student_id;
  std::optional<float> share;  // the student's share of the owner score, 0 to 1
  bool operator==(const ScanCandidate&) const = default;
};

struct ScanGroup {
  std::uint32_t index = 0;
  std::vector<std::uint32_t> pages;
  ScanGroupStatus status = ScanGroupStatus::kNone;
  std::optional<std::string> why;
  std::optional<std::string> student_id;
  std::vector<ScanCandidate> candidates;
  std::optional<std::string> name_crop;    // JPEG in standard base64
  std::optional<std::string> number_crop;  // JPEG in standard base64
  bool operator==(const ScanGroup&) const = default;
};

struct ScanStudentRef {
  std::string student_id;
  std::uint32_t no = 0;
  std::string name;
  bool operator==(const ScanStudentRef&) const = default;
};

struct ScanWide {
  std::uint32_t page = 0;
  std::uint32_t percent = 0;
  bool operator==(const ScanWide&) const = default;
};

struct ScanFormInfo {
  std::string name;
  bool saved_before = false;
  bool marked = false;
  bool operator==(const ScanFormInfo&) const = default;
};

struct ScanReport {
  std::uint32_t pages = 0;
  std::vector<std::uint32_t> turned;
  std::vector<std::uint32_t> turned_by;  // degrees, one per entry of `turned`
  bool batch = false;
  std::optional<ScanFormInfo> form;
  bool needs_boxes = false;
  std::string class_name;
  std::uint32_t roster = 0;
  std::vector<std::uint32_t> roster_bans;
  std::optional<std::string> unmatched;
  std::vector<ScanGroup> groups;
  std::vector<ScanStudentRef> missing;
  std::vector<std::uint32_t> presenter_pages;
  std::vector<std::uint32_t> margin_pages;
  std::vector<ScanWide> wide;
  std::vector<std::uint32_t> unreadable;
  std::vector<std::uint32_t> suspect;
  std::optional<std::string> first_page;  // JPEG in standard base64
  std::uint32_t stamped = 0;
  std::uint32_t unlisted = 0;
  std::optional<std::string> assign;  // "one", "order", "class-wide" or "unknown"
  bool class_wide = false;
  std::optional<std::uint32_t> shift_from;
  bool operator==(const ScanReport&) const = default;
};

// Adds the member `report` to the object being written (a command's answer, the kept result).
void write_scan_report(nlohmann::ordered_json& object, const ScanReport& report);
// Adds the member `wide`: an array of {page, percent}.
void write_wide_pages(nlohmann::ordered_json& object, const std::vector<ScanWide>& wide);
// The report object itself.
nlohmann::ordered_json scan_report_json(const ScanReport& report);

// A whole report from its compact text; the reader's message on refusal.
json::ReadResult<ScanReport> read_scan_report(std::string_view text);

// The readers of the report and its parts (through json::Reader).
const json::StructReader<ScanReport>& describe(std::type_identity<ScanReport>);
const json::StructReader<ScanGroup>& describe(std::type_identity<ScanGroup>);
const json::StructReader<ScanCandidate>& describe(std::type_identity<ScanCandidate>);
const json::StructReader<ScanStudentRef>& describe(std::type_identity<ScanStudentRef>);
const json::StructReader<ScanWide>& describe(std::type_identity<ScanWide>);
const json::StructReader<ScanFormInfo>& describe(std::type_identity<ScanFormInfo>);

std::string_view scan_group_status_text(ScanGroupStatus status);

}  // namespace mireudam::scan

namespace mireudam::json {

// Exactly one of the five texts, as a string; anything else refuses the report.
template <>
struct Reader<scan::ScanGroupStatus> {
  static ReadResult<void> read(Source& source, scan::ScanGroupStatus& out);
  static std::string expected() { return "one of `auto`, `check`, `none`, `nobody`, `unmatched`"; }
};

}  // namespace mireudam::json
