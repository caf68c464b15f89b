/*
 * Runs in two steps after the analysis. page_results walks the session's pages in number order,
 * writes the coverage values into each entry and collects the pages to point out; finish_report
 * then reads those entries and moves the collected lists into one ScanReport. The second step
 * therefore relies on session entries that are already up to date.
 */
#include "scan/session/page_results.h"

#include <algorithm>
#include <cmath>

#include "scan/form/form_boxes.h"
#include "scan/measures/layout_measures.h"

namespace mireudam::scan {
namespace {

// The comparison is strict: a page is listed as wide only above this share, not at it.
constexpr float kWideShare = 0.4f;

std::string assign_text(storage::ScanAssignKind kind) {
  switch (kind) {
    case storage::ScanAssignKind::kOne:
      return "one";
    case storage::ScanAssignKind::kOrder:
      return "order";
    case storage::ScanAssignKind::kClassWide:
      return "class-wide";
    case storage::ScanAssignKind::kUnknown:
      return "unknown";
  }
  return "unknown";
}

// Class-table rows settle a page by themselves; a header page also needs form boxes or at least
// one label read on it.
bool is_settled(const ScanPageEntry& entry, const AnalysisPageRecord& record, bool header,
                bool form_has_boxes) {
  if (!entry.table_rows.empty()) return true;
  return header && (form_has_boxes || !record.reading.labels.empty());
}

}  // namespace

std::uint32_t covered_percent(float covered) {
  // 0.426 gives 43, while 0.402 gives 40, so a page listed as wide can still show 40 percent.
  return saturating_u32(std::round(static_cast<double>(covered) * 100.0));
}

PageResults page_results(ScanSession& session, const std::vector<AnalysisPageRecord>& records,
                         const std::vector<bool>& header_flags, const HiddenBoxes& hidden_boxes,
                         bool form_has_boxes) {
  PageResults results;
  std::size_t position = 0;
  // Records and flags carry no page number, so they must be in the map's ascending order; a flag
  // beyond the end of the list counts as false.
  for (auto& [page, entry] : session.pages) {
    if (position >= records.size()) break;
    const AnalysisPageRecord& record = records[position];
    const bool header = position < header_flags.size() && header_flags[position];
    ++position;

    entry.reading.fields = record.reading.fields;
    entry.transferred = record.transferred;
    if (entry.transferred != 0) results.suspect.push_back(page);

    // Rebuilt from scratch, so that a repeated analysis does not pile boxes onto those of the last
    // one.
    entry.hidden_boxes.clear();
    for (const PageField& area : entry.reading.fields) entry.hidden_boxes.push_back(area.box);
    if (const auto added = hidden_boxes.find(page); added != hidden_boxes.end()) {
      entry.hidden_boxes.insert(entry.hidden_boxes.end(), added->second.begin(),
                                added->second.end());
    }

    // The teacher's areas join only this copy. They stay out of entry.hidden_boxes because
    // render_scan_page paints them from teacher_marks itself.
    std::vector<ocr::Box> coverage = entry.hidden_boxes;
    const float width = static_cast<float>(entry.width);
    const float height = static_cast<float>(entry.height);
    for (const storage::RelBox& mark : entry.teacher_marks) {
      coverage.push_back({mark.x * width, mark.y * height, mark.w * width, mark.h * height});
    }
    entry.covered_share = covered_share(coverage, entry.width, entry.height);
    entry.hidden_box_count = static_cast<std::uint32_t>(coverage.size());
    if (entry.covered_share > kWideShare) {
      results.wide.push_back({page, covered_percent(entry.covered_share)});
    }

    // A page too poorly read to find names on is never trusted for what its group's head page
    // showed: unless settled on its own or marked by the teacher, it waits for the teacher.
    if (entry.unreadable != 0 && !is_settled(entry, record, header, form_has_boxes) &&
        entry.teacher_marks.empty()) {
      results.unreadable.push_back(page);
    }
  }
  return results;
}

ScanReport finish_report(const ScanSession& session, const storage::ScanAssign& assign,
                         const std::string& class_name, std::uint32_t roster_rows,
                         ReportParts parts) {
  ScanReport report;
  report.pages = static_cast<std::uint32_t>(session.pages.size());
  for (const auto& [page, entry] : session.pages) {
    if (entry.turns != 0) {
      report.turned.push_back(page);
      // Pushed together with the page number so both lists keep matching positions; three quarter
      // turns give 270.
      report.turned_by.push_back(static_cast<std::uint32_t>(entry.turns) * 90);
    }
    report.stamped += static_cast<std::uint32_t>(entry.stamps.size());
    report.unlisted += entry.unresolved_names;
  }
  report.batch = parts.owners.batch;
  // A form is reported only for a batch, even when one is in force.
  if (report.batch && parts.form.form) {
    report.form = ScanFormInfo{parts.form.form->name, parts.form.saved_before, parts.form.marked};
  }
  const bool any_header =
      std::any_of(parts.header_flags.begin(), parts.header_flags.end(), [](bool f) { return f; });
  // Asks for boxes only if nothing else can show where names are: no form boxes, no header page,
  // not class-wide, at least two pages and one of them unreadable. It must run before
  // parts.pages.unreadable is moved out below.
  report.needs_boxes = !parts.form.has_boxes() && !any_header && !parts.class_wide &&
                       session.pages.size() >= 2 && !parts.pages.unreadable.empty();
  report.class_name = class_name;
  report.roster = roster_rows;
  report.roster_bans = std::move(parts.roster_bans);
  report.unmatched = std::move(parts.owners.unmatched);
  report.groups = std::move(parts.groups);
  report.missing = std::move(parts.missing);
  report.presenter_pages = std::move(parts.presenter_pages);
  report.margin_pages = std::move(parts.margin_pages);
  report.wide = std::move(parts.pages.wide);
  report.unreadable = std::move(parts.pages.unreadable);
  report.suspect = std::move(parts.pages.suspect);
  report.first_page = std::move(parts.first_page);
  report.assign = assign_text(assign.kind);
  report.class_wide = parts.class_wide;
  report.shift_from = parts.owners.shift_from;
  return report;
}

}  // namespace mireudam::scan
