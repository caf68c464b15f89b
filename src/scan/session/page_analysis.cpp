#include "scan/session/page_analysis.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/random.h"
#include "scan/form/form_choice.h"
#include "scan/measures/header_bands.h"
#include "scan/measures/layout_measures.h"
#include "scan/measures/report_pictures.h"
#include "scan/service/page_pictures.h"
#include "scan/session/group_heads.h"
#include "scan/session/page_files.h"
#include "scan/session/page_results.h"

namespace mireudam::scan {
namespace {

constexpr std::uint32_t kFirstPageSide = 1100;

// An earlier analysis of the same session leaves its transferred flags and band areas behind.
void clear_earlier_analysis(ScanSession& session) {
  for (auto& [page, entry] : session.pages) {
    entry.transferred = 0;
    std::erase_if(entry.reading.fields,
                  [](const PageField& area) { return area.label == kTransferredBandReason; });
  }
}

bool is_class_wide(const ScanSession& session, const storage::ScanAssign& assign,
                   bool form_has_boxes) {
  if (assign.kind == storage::ScanAssignKind::kClassWide) return true;
  if (assign.kind != storage::ScanAssignKind::kUnknown || form_has_boxes) return false;
  return std::any_of(session.pages.begin(), session.pages.end(),
                     [](const auto& page) { return !page.second.table_rows.empty(); });
}

// Stamps stay only where a class table was read.
void drop_stamps_off_tables(ScanSession& session) {
  for (auto& [page, entry] : session.pages) {
    if (entry.table_rows.empty()) entry.stamps.clear();
  }
}

// A class-wide material, by its assignment or by the class table found under "unknown", is one
// group without a head page: it belongs to no single student.
Result<std::vector<PageGroup>> page_groups(const storage::ScanAssign& assign, bool class_wide,
                                           const std::vector<domain::ScanRosterRow>& roster,
                                           const std::vector<bool>& flags) {
  const std::size_t count = flags.size();
  std::vector<std::size_t> all(count);
  for (std::size_t i = 0; i < count; ++i) all[i] = i;
  if (class_wide) return std::vector<PageGroup>{{std::nullopt, all}};
  switch (assign.kind) {
    case storage::ScanAssignKind::kClassWide:
      return std::vector<PageGroup>{{std::nullopt, all}};
    case storage::ScanAssignKind::kOne:
      // A session without pages has no head page to read.
      if (count == 0) return std::vector<PageGroup>{{std::nullopt, all}};
      return std::vector<PageGroup>{{std::size_t{0}, all}};
    case storage::ScanAssignKind::kUnknown:
      return page_runs(flags);
    case storage::ScanAssignKind::kOrder:
      break;
  }
  const std::size_t per = std::max<std::uint32_t>(assign.per, 1);
  const std::size_t present = static_cast<std::size_t>(
      std::count_if(roster.begin(), roster.end(), [&](const domain::ScanRosterRow& row) {
        return std::find(assign.absent.begin(), assign.absent.end(), row.id) == assign.absent.end();
      }));
  if (present * per != count) {
    return fail(fmt::format("{}명 × {}쪽 = {}쪽인데 파일은 {}쪽이에요.", present, per,
                            present * per, count));
  }
  std::vector<PageGroup> groups;
  for (std::size_t i = 0; i < present; ++i) {
    PageGroup group{i * per, {}};
    for (std::size_t p = i * per; p < (i + 1) * per; ++p) group.pages.push_back(p);
    groups.push_back(std::move(group));
  }
  return groups;
}

// A group whose head page gave no crop joins the group before it.
void join_groups_without_reading(std::vector<PageGroup>& groups, std::vector<GroupRecord>& records,
                                 std::vector<std::uint32_t>& margin_pages) {
  std::size_t g = 1;
  while (g < records.size()) {
    if (records[g].crops_found) {
      ++g;
      continue;
    }
    if (records[g].head_page) std::erase(margin_pages, *records[g].head_page);
    GroupRecord& before = records[g - 1];
    before.pages.insert(before.pages.end(), records[g].pages.begin(), records[g].pages.end());
    PageGroup& group_before = groups[g - 1];
    group_before.pages.insert(group_before.pages.end(), groups[g].pages.begin(),
                              groups[g].pages.end());
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(g));
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
  }
}

Result<std::string> first_page_picture(const ScanPageEntry& entry) {
  std::string jpeg;
  if (entry.file) {
    auto contents = read_page_file(*entry.file);
    if (!contents) return fail(picture_error_text(contents.error()));
    jpeg = std::move(contents->jpeg);
  }
  auto picture = decode_page_picture(jpeg);
  if (!picture) return fail(std::move(picture).error());
  return scaled_jpeg_base64(*picture, kFirstPageSide).value_or(std::string());
}

std::vector<std::uint32_t> roster_bans(const std::vector<domain::ScanRosterRow>& roster) {
  std::vector<std::uint32_t> bans;
  for (const domain::ScanRosterRow& row : roster) bans.push_back(row.ban);
  std::sort(bans.begin(), bans.end());
  bans.erase(std::unique(bans.begin(), bans.end()), bans.end());
  return bans;
}

}  // namespace

Result<ScanReport> analyse_pages(ScanSession& session, const AnalysisInput& input) {
  static platform::SystemRandom system_random;
  const util::Clock& clock = input.clock != nullptr ? *input.clock : util::system_clock();
  util::RandomSource& random = input.random != nullptr ? *input.random : system_random;
  const NewFormSource source{clock, random};

  // Stage 1: the form in force.
  const FormInForce form =
      form_in_force(input.drawn_form, input.saved_forms, session, input.file_name, source);
  const bool form_has_boxes = form.has_boxes();
  // Stages 2 and 3: an earlier analysis undone, the class-wide decision and the stamps.
  clear_earlier_analysis(session);
  const bool class_wide = is_class_wide(session, input.assign, form_has_boxes);
  if (!class_wide) drop_stamps_off_tables(session);

  // Stage 4: header flags and the analysis's own page records.
  std::vector<const ScanPageEntry*> entries;
  std::vector<bool> own_flags;
  for (const auto& [page, entry] : session.pages) {
    entries.push_back(&entry);
    own_flags.push_back(entry.reading.has_student_label);
  }
  const std::vector<bool> flags = header_page_flags(own_flags, form.form);
  std::vector<AnalysisPageRecord> records;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    records.push_back({entries[i]->reading, entries[i]->words, flags[i], 0});
  }
  // Stage 5: header bands and the words printed in the fields.
  const std::optional<ocr::Box> band = transfer_header_bands(records);
  const std::set<std::string> recurring_names = recurring_field_words(records, FieldKind::Name);
  const std::set<std::string> recurring_numbers = recurring_field_words(records, FieldKind::Number);

  // Stage 6: the page groups.
  auto groups = page_groups(input.assign, class_wide, input.roster, flags);
  if (!groups) return fail(std::move(groups).error());

  // Stages 7 and 8: where the fields typically sit, and each group's head page read.
  HiddenBoxes hidden_boxes;
  std::vector<std::uint32_t> presenter_pages;
  std::vector<std::uint32_t> margin_pages;
  std::optional<std::string> first_page;
  HeadReadingContext context{records,      entries,           form.form,       form_has_boxes,
                             std::nullopt, std::nullopt,      recurring_names, recurring_numbers,
                             band,         input.assign.kind, hidden_boxes,    presenter_pages,
                             margin_pages, first_page};
  if (!form_has_boxes) {
    context.typical_name = typical_field_box(records, flags, FieldKind::Name);
    context.typical_number = typical_field_box(records, flags, FieldKind::Number);
  }
  std::vector<GroupRecord> group_records;
  for (const PageGroup& group : *groups) {
    auto record = read_group_head(group, context);
    if (!record) return fail(std::move(record).error());
    group_records.push_back(std::move(*record));
  }

  // Stage 9: pages whose name box is empty stay with the student before them.
  if (input.assign.kind == storage::ScanAssignKind::kUnknown && !form_has_boxes && !class_wide) {
    join_groups_without_reading(*groups, group_records, margin_pages);
  }
  // Stage 10: the first page's picture when no head page gave one.
  if (!first_page && !entries.empty()) {
    auto picture = first_page_picture(*entries.front());
    if (!picture) return fail(std::move(picture).error());
    if (!picture->empty()) first_page = std::move(*picture);
  }

  // Stages 11 and 12: the page results, written into the entries, and the roster's classes.
  PageResults results = page_results(session, records, flags, hidden_boxes, form_has_boxes);

  // Stage 13: the owners.
  auto owners = assign_owners(group_records, input.roster, input.assign, input.handwriting);
  if (!owners) return fail(std::move(owners).error());
  std::vector<ScanGroup> report_groups =
      make_report_groups(group_records, owners->decisions, input.roster, class_wide);
  std::vector<ScanStudentRef> missing =
      missing_students(group_records, owners->decisions, input.roster, input.assign);

  // Stage 14: the report and the form to keep.
  KeptForm kept = form_to_keep(form, owners->batch, flags, session, input.file_name, source);
  ReportParts parts{form,
                    flags,
                    class_wide,
                    roster_bans(input.roster),
                    std::move(*owners),
                    std::move(report_groups),
                    std::move(missing),
                    std::move(presenter_pages),
                    std::move(margin_pages),
                    std::move(first_page),
                    std::move(results)};
  ScanReport report =
      finish_report(session, input.assign, input.class_name,
                    static_cast<std::uint32_t>(input.roster.size()), std::move(parts));
  session.form = std::move(kept.form);
  session.form_saved_before = kept.saved_before;
  return report;
}

}  // namespace mireudam::scan
