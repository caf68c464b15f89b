// Reading the head page of one page group of a finished scan: the name and number boxes cut out
// and prepared for the handwriting recogniser, the boxes the head page must have hidden, and the
// head pages the teacher should look at (a presenter's name, writing in the top margin). One step
// of the page analysis, run once per group in group order; the session is only read (the page
// file of the head page included), everything found goes into the context's lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/measures/layout_measures.h"
#include "scan/session/scan_session.h"
#include "storage/records/form_template.h"
#include "storage/records/scan_fields.h"
#include "util/result.h"

namespace mireudam::scan {

// A page group: the head position whose boxes are read for the group (none for leading pages
// before the first header page, or a class-wide material) and its positions in order.
using PageGroup = PageRun;

// What the analysis keeps of one group while it runs.
struct GroupRecord {
  std::vector<std::uint32_t> pages;        // page numbers, in position order
  std::optional<std::uint32_t> head_page;  // page number of the head position
  bool read = false;                       // the head page was read
  CropHolder crops;
  bool crops_found = false;  // a name or a number crop was obtained (always with form boxes)
  bool labels_seen = false;  // the head page shows label words (always with form boxes)
  std::optional<std::size_t> owner;  // roster index, set with the report's groups
};

// Boxes in pixels of the page picture, added per page number in the order they were found.
using HiddenBoxes = std::map<std::uint32_t, std::vector<ocr::Box>>;

// Everything a head page is read with, and the lists the reading adds to.
struct HeadReadingContext {
  std::vector<AnalysisPageRecord>& records;          // by position; name and number fields
                                                     // may be narrowed to the writing
  const std::vector<const ScanPageEntry*>& entries;  // by position
  const std::optional<storage::FormTemplate>& form;  // the form in force
  bool form_has_boxes = false;
  std::optional<storage::RelBox> typical_name;  // only without form boxes
  std::optional<storage::RelBox> typical_number;
  const std::set<std::string>& recurring_names;
  const std::set<std::string>& recurring_numbers;
  std::optional<ocr::Box> header_band;
  storage::ScanAssignKind assign = storage::ScanAssignKind::kUnknown;
  HiddenBoxes& hidden_boxes;
  std::vector<std::uint32_t>& presenter_pages;
  std::vector<std::uint32_t>& margin_pages;
  std::optional<std::string>& first_page;  // base64 JPEG, from the first head page that encodes
};

// The group's record. Fails with the picture failure text when the head page's picture cannot
// be read or decoded.
Result<GroupRecord> read_group_head(const PageGroup& group, HeadReadingContext& context);

// `box` cut out of `gray` clamped to the picture, at least one pixel each way; `gray` must hold
// at least one pixel.
ocr::GrayPicture clamped_field_cut(const ocr::GrayPicture& gray, const ocr::Box& box);

}  // namespace mireudam::scan
