// The measures a scan's page analysis takes over one batch, beside one bare Tesseract reading of
// every page (the floor): the header flags, the header bands, the recurring field words of both
// kinds, the typical field boxes, and per head page its gray picture, the crops of its name and
// number boxes, the handwritten parts of its fields and two report crops; the covered share of
// every page, the form's anchors and the report's first page at 1,100 pixels, with a drawn form
// in force (every second page a header page). The batch is 40 pages at 2,480 × 3,508: the four
// rendered pages of one form (tests/fixtures/scan/pages/) scaled up, each header page followed by
// the follow-up page, their readings made beforehand (the floor adds up the bare reading of each
// of the four as often as it stands in the batch). Prints the time of the measures as a share of the floor (target 0.05) and
// the most memory they held above the pages' own pictures, against one full-size gray picture
// and one half-size picture per page (the target). Usage: mireudam_batch_measures_bench [rounds]
// (3 by default; 1 is the quick round run with the tests, on the four pages alone).
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "scan/form/form_anchors.h"
#include "scan/form/form_boxes.h"
#include "scan/measures/handwriting_reading.h"
#include "scan/measures/header_bands.h"
#include "scan/measures/layout_measures.h"
#include "scan/measures/report_pictures.h"
#include "storage/records/form_template.h"

namespace {

// Bytes held through operator new, and the most held since the last reset.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
constexpr std::size_t kPrefix = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kPrefix);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = held += size;
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kPrefix;
}

void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kPrefix;
  held -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

// The library's temporary buffers (a stable sort's) come through the nothrow form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept { operator delete(pointer); }

namespace {

namespace fs = std::filesystem;
namespace ocr = mireudam::ocr;
namespace scan = mireudam::scan;
using Clock = std::chrono::steady_clock;

const fs::path kData = "/usr/share/tesseract-ocr/5/tessdata";
const fs::path kPages = fs::path(MIREUDAM_BENCH_FIXTURES) / ".." / ".." / "tests" / "fixtures" /
                        "scan" / "pages";
constexpr std::uint32_t kWidth = 2480;
constexpr std::uint32_t kHeight = 3508;
constexpr int kRepeats = 10;

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double bare_reading(const ocr::RgbPicture& picture) {
  std::vector<std::string> names = {"debug_file", "preserve_interword_spaces"};
  std::vector<std::string> values = {"/dev/null", "1"};
  tesseract::TessBaseAPI api;
  api.Init(kData.c_str(), "kor", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
  const auto read = [&] {
    api.SetPageSegMode(static_cast<tesseract::PageSegMode>(mireudam::platform::kPageLayoutMode));
    api.SetImage(picture.pixels.data(), static_cast<int>(picture.width),
                 static_cast<int>(picture.height), 3, static_cast<int>(picture.width) * 3);
    api.SetSourceResolution(300);
    api.Recognize(nullptr);
    api.Clear();
  };
  read();  // warm
  const double seconds = seconds_of(read);
  api.End();
  return seconds;
}

// One read page: its picture, its half-size gray copy and its entry, all made beforehand.
struct ReadPage {
  ocr::RgbPicture picture;
  ocr::GrayPicture half;
  scan::ScanPageEntry entry;
};

std::optional<ReadPage> read_page(mireudam::platform::OcrEngine& engine, const std::string& name) {
  const auto decoded = ocr::decode_picture(file_text(kPages / (name + ".jpg")));
  if (!decoded) {
    std::printf("%s: %s\n", name.c_str(), decoded.error().c_str());
    return std::nullopt;
  }
  ReadPage page;
  page.picture = ocr::resize_linear(*decoded, kWidth, kHeight);
  page.half = scan::half_gray_image(page.picture);
  auto reading = ocr::ocr_recognize(engine, page.picture);
  if (reading) {
    for (ocr::OcrLine& line : reading->lines) {
      for (ocr::OcrWord& word : line.words) page.entry.words.push_back(std::move(word));
    }
  }
  page.entry.width = kWidth;
  page.entry.height = kHeight;
  page.entry.reading = scan::page_field_scan(page.entry.words, page.half, kWidth, kHeight, true);
  return page;
}

// Everything the analysis asks of the measures for one batch; returns a sum that keeps the work.
std::size_t measure_batch(const std::vector<const ReadPage*>& pages,
                          const scan::ScanSession& session,
                          const mireudam::storage::FormTemplate& form) {
  std::size_t kept = 0;
  std::vector<bool> own;
  for (const ReadPage* page : pages) own.push_back(page->entry.reading.has_student_label);
  const std::vector<bool> flags = scan::header_page_flags(own, form);
  std::vector<scan::AnalysisPageRecord> records;
  records.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    records.push_back({pages[i]->entry.reading, pages[i]->entry.words, flags[i], 0});
  }
  kept += scan::transfer_header_bands(records) ? 1 : 0;
  const auto name_words = scan::recurring_field_words(records, scan::FieldKind::Name);
  const auto number_words = scan::recurring_field_words(records, scan::FieldKind::Number);
  // The form's boxes are read; the typical ones are what a scan without a form would read.
  const auto typical_name = scan::typical_field_box(records, flags, scan::FieldKind::Name);
  const auto typical_number = scan::typical_field_box(records, flags, scan::FieldKind::Number);
  kept += (typical_name ? 1 : 0) + (typical_number ? 1 : 0);
  const auto name_box = typical_name ? typical_name : form.name_box;
  const auto number_box = typical_number ? typical_number : form.number_box;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!flags[i]) continue;
    const ReadPage& page = *pages[i];
    const scan::PageFieldScan& reading = records[i].reading;
    const ocr::GrayPicture gray = scan::to_gray_image(page.picture);
    scan::CropHolder holder;
    for (const auto& [box, names] : {std::pair{name_box, true}, std::pair{number_box, false}}) {
      if (!box) continue;
      const ocr::Box band = scan::read_box_crop(gray, page.half, kWidth, kHeight, *box, holder,
                                                names, reading.lines, &records[i].words);
      const scan::SnappedBox snapped = scan::form_box_pixels(gray, *box);
      const auto jpeg = scan::gray_crop_jpeg(
          scan::crop_box_image(gray, {snapped.x, snapped.y, snapped.w, snapped.h}));
      kept += (jpeg ? jpeg->size() : 0) + static_cast<std::size_t>(band.h > 0);
    }
    if (reading.name_box) {
      kept += scan::handwriting_area(reading.name_box->box, records[i].words, name_words, page.half)
                  ? 1
                  : 0;
    }
    if (reading.number_box) {
      kept += scan::handwriting_area(reading.number_box->box, records[i].words, number_words,
                                     page.half)
                  ? 1
                  : 0;
    }
    kept += holder.names.size();
  }
  for (const scan::AnalysisPageRecord& record : records) {
    std::vector<ocr::Box> boxes;
    for (const scan::PageField& field : record.reading.fields) boxes.push_back(field.box);
    kept += static_cast<std::size_t>(scan::covered_share(boxes, kWidth, kHeight) * 1000);
  }
  kept += scan::form_anchors(session).size();
  const auto first = scan::scaled_jpeg_base64(pages.front()->picture, 1100);
  kept += first ? first->size() : 0;
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto engine = mireudam::platform::tesseract_ocr_engine(kData);
  std::vector<ReadPage> read;
  double floor_four = 0;
  double follow_floor = 0;
  for (const char* name : {"form_header1", "form_header2", "form_header3", "form_follow"}) {
    std::optional<ReadPage> page = read_page(*engine, name);
    if (!page) return 1;
    if (rounds > 1) {  // the quick round has no floor
      const double seconds = bare_reading(page->picture);
      floor_four += seconds;
      if (std::string(name) == "form_follow") follow_floor = seconds;
    }
    read.push_back(std::move(*page));
  }
  const int repeats = rounds == 1 ? 1 : kRepeats;  // the quick round: four pages
  std::vector<const ReadPage*> pages;
  scan::ScanSession session;
  // Each student's set is a header page and the follow-up page: h1 f h2 f h3 f h1 f …
  for (int i = 0; i < 4 * repeats; ++i) {
    const ReadPage& page = i % 2 == 1 ? read[3] : read[(i / 2) % 3];
    pages.push_back(&page);
    const auto number = static_cast<std::uint32_t>(session.pages.size() + 1);
    session.pages.emplace(number, page.entry).first->second.page = number;
  }
  // The form the teacher would draw: the name and number line of the header pages, every
  // second page a header page.
  mireudam::storage::FormTemplate form;
  form.name_box = mireudam::storage::RelBox{0.08f, 0.06f, 0.2f, 0.04f};
  form.number_box = mireudam::storage::RelBox{0.24f, 0.06f, 0.08f, 0.04f};
  form.header_pages = {mireudam::storage::HeaderPagesKind::kEvery, 2};
  // The floor: one bare reading of each of the batch's pages (three header pages and the
  // follow-up page read once each, the follow-up standing for half the batch).
  const double floor =
      rounds > 1 ? (floor_four - follow_floor) * (2.0 * repeats / 3) + follow_floor * 2 * repeats
                 : 1;
  double best = 1e30;
  std::size_t kept = 0;
  for (int i = 0; i < rounds; ++i) {
    best = std::min(best, seconds_of([&] { kept += measure_batch(pages, session, form); }));
  }
  peak = held.load();
  const std::size_t before = held.load();
  kept += measure_batch(pages, session, form);
  const double one_page = static_cast<double>(kWidth) * kHeight * 1.25;  // full gray + half
  const double extra = static_cast<double>(peak.load() - before) / one_page;
  std::printf("%zu pages: bare readings %.2f s  measures %.4f s (%.4f, target 0.05)  memory %.2f × "
              "one full and one half gray picture (target 1)  [%zu]\n",
              pages.size(), floor, best, best / floor, extra, kept % 10);
  const bool met = best <= 0.05 * floor && extra <= 1;
  return rounds == 1 || met ? 0 : 1;
}
