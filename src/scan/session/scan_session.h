// One material's scan session and what it keeps of each read page. A page entry holds the page's
// reading, its OCR words in the upright picture, where its names were found and stamped, its
// counts and flags, and a shared handle to its page file (the unmasked upright JPEG and the black
// runs of the masked one, scan/session/page_files.h): pictures are never held in memory here.
// Plain value types, guarded by the registry's mutex (scan/session/scan_sessions.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "scan/session/form_reading.h"
#include "scan/session/page_files.h"
#include "storage/records/form_template.h"
#include "storage/records/scan_fields.h"

namespace mireudam::scan {

// A box in which names were found, with the texts that matched there.
struct PageNameBox {
  ocr::Box box;
  std::vector<std::string> texts;
};

// A name covered by the student's alias label.
struct NameStamp {
  std::string student_id;
  std::string label;  // "학생07"
  ocr::Box box;
};

struct ScanPageEntry {
  PageFieldScan reading;
  std::vector<ocr::OcrWord> words;  // of the chosen reading, line by line, upright
  std::uint8_t transferred = 0;
  std::vector<storage::RelBox> teacher_marks;
  std::shared_ptr<const PageFile> file;  // none until the page is stored
  std::vector<ocr::Box> hidden_boxes;
  std::vector<NameCell> table_rows;
  std::vector<PageNameBox> name_boxes;
  std::vector<NameStamp> stamps;
  std::uint32_t page = 0;
  std::uint32_t width = 0;   // of the upright picture
  std::uint32_t height = 0;
  std::uint32_t name_box_count = 0;
  float covered_share = 0;
  std::uint32_t hidden_box_count = 0;
  std::uint32_t unresolved_names = 0;
  std::uint8_t unreadable = 0;
  std::uint8_t layout = 0;  // form labels were found on some reading of the page
  std::uint8_t turns = 0;   // quarter turns clockwise that made the page upright
};

// The pictures of a page between its reading and its storing: the upright picture and the same
// with the found names painted black.
struct ReadPage {
  ScanPageEntry entry;
  ocr::RgbPicture upright;
  ocr::RgbPicture masked_upright;
};

// What the page analysis works on for one page: copies of the entry's reading and words, and
// the analysis's own header and transferred flags.
struct AnalysisPageRecord {
  PageFieldScan reading;
  std::vector<ocr::OcrWord> words;
  bool header = false;
  std::uint8_t transferred = 0;
};

struct ScanSession {
  std::map<std::uint32_t, ScanPageEntry> pages;  // by page number, from 1
  std::optional<storage::FormTemplate> form;
  bool form_saved_before = false;
};

// The box of the page reading's name field, or none.
std::optional<ocr::Box> page_name_field_box(const ScanPageEntry& entry);
// The box of the page reading's number field, or none.
std::optional<ocr::Box> page_number_field_box(const ScanPageEntry& entry);

}  // namespace mireudam::scan
