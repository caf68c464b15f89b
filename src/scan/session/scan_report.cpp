/*
 * Converts a ScanReport to JSON and back. Writing goes through one function per part, each
 * building an ordered_json whose keys keep their insertion order. Reading goes through the
 * describe overloads, one table per type, which tie the same keys to struct fields, and through a
 * separate reader for the status text. Both directions share kStatusTexts, and a key changed on
 * one side has to change on the other.
 */
#include "scan/session/scan_report.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "storage/records/scan_fields.h"

namespace mireudam::scan {

using nlohmann::ordered_json;

namespace {

// Indexed by the value of ScanGroupStatus, so the order must follow the enum: kNone is 2 and gives
// "none". A status added to the enum needs its text at the same position here.
constexpr std::array<std::string_view, 5> kStatusTexts{"auto", "check", "none", "nobody",
                                                       "unmatched"};

ordered_json candidate_json(const ScanCandidate& candidate) {
  ordered_json out = ordered_json::object();
  out["studentId"] = candidate.student_id;
  // A float put straight into the JSON would be widened to double, and 0.1 would come out as
  // 0.10000000149011612.
  if (candidate.share) out["share"] = storage::float_json(*candidate.share);
  return out;
}

ordered_json group_json(const ScanGroup& group) {
  ordered_json out = ordered_json::object();
  out["index"] = group.index;
  out["pages"] = group.pages;
  out["status"] = scan_group_status_text(group.status);
  if (group.why) out["why"] = *group.why;
  if (group.student_id) out["studentId"] = *group.student_id;
  // An empty candidate list leaves the key out, which is why the reader has a default for it.
  if (!group.candidates.empty()) {
    ordered_json candidates = ordered_json::array();
    for (const ScanCandidate& candidate : group.candidates) {
      candidates.push_back(candidate_json(candidate));
    }
    out["candidates"] = std::move(candidates);
  }
  if (group.name_crop) out["nameCrop"] = *group.name_crop;
  if (group.number_crop) out["numberCrop"] = *group.number_crop;
  return out;
}

ordered_json student_ref_json(const ScanStudentRef& student) {
  ordered_json out = ordered_json::object();
  out["studentId"] = student.student_id;
  out["no"] = student.no;
  out["name"] = student.name;
  return out;
}

ordered_json form_info_json(const ScanFormInfo& form) {
  ordered_json out = ordered_json::object();
  out["name"] = form.name;
  out["savedBefore"] = form.saved_before;
  out["marked"] = form.marked;
  return out;
}

}  // namespace

std::string_view scan_group_status_text(ScanGroupStatus status) {
  // The view points into static constants and stays valid for the whole run. The index is not
  // checked, so the status must be one of the enum's values.
  return kStatusTexts[static_cast<std::size_t>(status)];
}

void write_wide_pages(ordered_json& object, const std::vector<ScanWide>& wide) {
  // Starts as an array, so that no wide pages gives [] and not null; the report reader requires
  // this key.
  ordered_json pages = ordered_json::array();
  for (const ScanWide& page : wide) {
    ordered_json entry = ordered_json::object();
    entry["page"] = page.page;
    entry["percent"] = page.percent;
    pages.push_back(std::move(entry));
  }
  object["wide"] = std::move(pages);
}

// The order of these statements is the order of the keys in the text. Absent optionals write no
// key at all, while lists are written even when empty, because their keys are required on reading.
ordered_json scan_report_json(const ScanReport& report) {
  ordered_json out = ordered_json::object();
  out["pages"] = report.pages;
  out["turned"] = report.turned;
  out["turnedBy"] = report.turned_by;
  out["batch"] = report.batch;
  if (report.form) out["form"] = form_info_json(*report.form);
  out["needsBoxes"] = report.needs_boxes;
  out["className"] = report.class_name;
  out["roster"] = report.roster;
  out["rosterBans"] = report.roster_bans;
  if (report.unmatched) out["unmatched"] = *report.unmatched;
  ordered_json groups = ordered_json::array();
  for (const ScanGroup& group : report.groups) groups.push_back(group_json(group));
  out["groups"] = std::move(groups);
  ordered_json missing = ordered_json::array();
  for (const ScanStudentRef& student : report.missing) missing.push_back(student_ref_json(student));
  out["missing"] = std::move(missing);
  out["presenterPages"] = report.presenter_pages;
  out["marginPages"] = report.margin_pages;
  // Adds its key directly to the object, so the call has to stand at the place where "wide"
  // belongs.
  write_wide_pages(out, report.wide);
  out["unreadable"] = report.unreadable;
  out["suspect"] = report.suspect;
  if (report.first_page) out["firstPage"] = *report.first_page;
  out["stamped"] = report.stamped;
  out["unlisted"] = report.unlisted;
  if (report.assign) out["assign"] = *report.assign;
  out["classWide"] = report.class_wide;
  if (report.shift_from) out["shiftFrom"] = *report.shift_from;
  return out;
}

void write_scan_report(ordered_json& object, const ScanReport& report) {
  // Assigning replaces a "report" member that is already there and leaves the object's other
  // members alone.
  object["report"] = scan_report_json(report);
}

json::ReadResult<ScanReport> read_scan_report(std::string_view text) {
  return json::read_text<ScanReport>(text);
}

// The argument carries no data; its type picks the overload. The table is built on the first call,
// which C++ makes thread-safe for a local static, and later calls return the same one.
const json::StructReader<ScanCandidate>& describe(std::type_identity<ScanCandidate>) {
  static const auto reader = json::StructReader<ScanCandidate>("ScanCandidate")
                                 .required("studentId", &ScanCandidate::student_id)
                                 .optional("share", &ScanCandidate::share);
  return reader;
}

const json::StructReader<ScanGroup>& describe(std::type_identity<ScanGroup>) {
  static const auto reader = json::StructReader<ScanGroup>("ScanGroup")
                                 .required("index", &ScanGroup::index)
                                 .required("pages", &ScanGroup::pages)
                                 .required("status", &ScanGroup::status)
                                 .optional("why", &ScanGroup::why)
                                 .optional("studentId", &ScanGroup::student_id)
                                 .defaulted("candidates", &ScanGroup::candidates)
                                 .optional("nameCrop", &ScanGroup::name_crop)
                                 .optional("numberCrop", &ScanGroup::number_crop);
  return reader;
}

const json::StructReader<ScanStudentRef>& describe(std::type_identity<ScanStudentRef>) {
  static const auto reader = json::StructReader<ScanStudentRef>("ScanStudentRef")
                                 .required("studentId", &ScanStudentRef::student_id)
                                 .required("no", &ScanStudentRef::no)
                                 .required("name", &ScanStudentRef::name);
  return reader;
}

// The array written by write_wide_pages is read back through this table, one object per page.
const json::StructReader<ScanWide>& describe(std::type_identity<ScanWide>) {
  static const auto reader = json::StructReader<ScanWide>("ScanWide")
                                 .required("page", &ScanWide::page)
                                 .required("percent", &ScanWide::percent);
  return reader;
}

const json::StructReader<ScanFormInfo>& describe(std::type_identity<ScanFormInfo>) {
  static const auto reader = json::StructReader<ScanFormInfo>("ScanFormInfo")
                                 .required("name", &ScanFormInfo::name)
                                 .required("savedBefore", &ScanFormInfo::saved_before)
                                 .defaulted("marked", &ScanFormInfo::marked);
  return reader;
}

// Optional entries match the keys that scan_report_json writes conditionally. The defaulted ones
// are always written, yet a text without them still loads. Making a new key required would refuse
// every report text saved without it.
const json::StructReader<ScanReport>& describe(std::type_identity<ScanReport>) {
  static const auto reader = json::StructReader<ScanReport>("ScanReport")
                                 .required("pages", &ScanReport::pages)
                                 .required("turned", &ScanReport::turned)
                                 .required("turnedBy", &ScanReport::turned_by)
                                 .required("batch", &ScanReport::batch)
                                 .optional("form", &ScanReport::form)
                                 .required("needsBoxes", &ScanReport::needs_boxes)
                                 .required("className", &ScanReport::class_name)
                                 .required("roster", &ScanReport::roster)
                                 .required("rosterBans", &ScanReport::roster_bans)
                                 .optional("unmatched", &ScanReport::unmatched)
                                 .required("groups", &ScanReport::groups)
                                 .required("missing", &ScanReport::missing)
                                 .required("presenterPages", &ScanReport::presenter_pages)
                                 .required("marginPages", &ScanReport::margin_pages)
                                 .required("wide", &ScanReport::wide)
                                 .required("unreadable", &ScanReport::unreadable)
                                 .required("suspect", &ScanReport::suspect)
                                 .optional("firstPage", &ScanReport::first_page)
                                 .defaulted("stamped", &ScanReport::stamped)
                                 .defaulted("unlisted", &ScanReport::unlisted)
                                 .optional("assign", &ScanReport::assign)
                                 .defaulted("classWide", &ScanReport::class_wide)
                                 .optional("shiftFrom", &ScanReport::shift_from);
  return reader;
}

}  // namespace mireudam::scan

namespace mireudam::json {

ReadResult<void> Reader<scan::ScanGroupStatus>::read(Source& source, scan::ScanGroupStatus& out) {
  // Looking at the kind first lets a number or null be refused with a message that names the five
  // accepted texts.
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kString) return fail(source.invalid_type(expected()));
  auto text = source.read_string();
  if (!text) return fail(std::move(text).error());
  // The match is exact, including case. "check" is found at position 1 and becomes kCheck, the
  // reverse of scan_group_status_text.
  for (std::size_t k = 0; k < scan::kStatusTexts.size(); ++k) {
    if (*text == scan::kStatusTexts[k]) {
      out = static_cast<scan::ScanGroupStatus>(k);
      return {};
    }
  }
  // Reached when no text matched; out has not been written to.
  return fail(source.data_error("unknown variant `" + *text + "`, expected " + expected()));
}

}  // namespace mireudam::json
