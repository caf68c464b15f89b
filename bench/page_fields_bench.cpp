// The page measures a read page goes through, beside one bare Tesseract reading of the same page
// (the floor): the half-size gray copy, its ruling lines, the page field scan with its top blobs,
// the class-table rows, and the edge blobs of a page whose labels did not settle how it is
// turned. The rendered pages are scaled to 2,480 × 3,508 (A4 at 300 dpi) and their words read
// once beforehand. Prints per page the time of the measures without and with the edge blobs as a
// share of the bare reading (targets 0.05 and 0.15) and the most memory they held above the page
// picture (target 2 × the picture's size). Usage: mireudam_page_fields_bench [rounds] (5 by
// default; 1 is the quick round run with the tests, on one page).
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/fields/edge_blobs.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "scan/rows/table_rows.h"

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

namespace {

namespace fs = std::filesystem;
namespace ocr = mireudam::ocr;
namespace scan = mireudam::scan;
using Clock = std::chrono::steady_clock;

const fs::path kData = "/usr/share/tesseract-ocr/5/tessdata";
const fs::path kPages = fs::path(MIREUDAM_BENCH_FIXTURES) / ".." / ".." / "tests" / "fixtures" /
                        "ocr" / "pages";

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

std::vector<ocr::OcrWord> words_of(ocr::OcrReading reading) {
  std::vector<ocr::OcrWord> words;
  for (ocr::OcrLine& line : reading.lines) {
    for (ocr::OcrWord& word : line.words) words.push_back(std::move(word));
  }
  return words;
}

// The measures of one page (the page field scan finds the ruling lines itself); `edges` adds the
// edge blobs.
void measure(const ocr::RgbPicture& page, const std::vector<ocr::OcrWord>& words, bool edges) {
  const ocr::GrayPicture gray = scan::half_gray_image(page);
  const scan::PageFieldScan fields =
      scan::page_field_scan(words, gray, static_cast<float>(page.width),
                            static_cast<float>(page.height), true);
  const auto rows = scan::find_table_rows(fields, words);
  if (edges) (void)scan::find_edge_blobs(page);
  if (fields.lines.paper < 0 || rows.size() > words.size() + 1000) std::abort();  // keep the work
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto engine = mireudam::platform::tesseract_ocr_engine(kData);
  bool met = true;
  std::vector<const char*> names = {"bordered", "class_sheet", "header", "no_names", "scribbles"};
  if (rounds == 1) names.resize(1);  // the quick round
  for (const char* name : names) {
    const auto decoded = ocr::decode_picture(file_text(kPages / (std::string(name) + ".jpg")));
    if (!decoded) {
      std::printf("%s: %s\n", name, decoded.error().c_str());
      return 1;
    }
    const ocr::RgbPicture page = ocr::resize_linear(*decoded, 2480, 3508);
    auto reading = ocr::ocr_recognize(*engine, page);
    const std::vector<ocr::OcrWord> words =
        reading ? words_of(std::move(*reading)) : std::vector<ocr::OcrWord>{};
    const double floor = bare_reading(page);
    double without = 1e30;
    double with = 1e30;
    for (int i = 0; i < rounds; ++i) {
      without = std::min(without, seconds_of([&] { measure(page, words, false); }));
      with = std::min(with, seconds_of([&] { measure(page, words, true); }));
    }
    peak = held.load();
    const std::size_t before = held.load();
    measure(page, words, true);
    const double extra = static_cast<double>(peak.load() - before) /
                         static_cast<double>(page.pixels.size());
    std::printf("%-12s bare %.3f s  measures %.4f s (%.3f, target 0.05)  with edges %.4f s "
                "(%.3f, target 0.15)  memory %.2f × the picture (target 2)\n",
                name, floor, without, without / floor, with, with / floor, extra);
    if (rounds > 1 && (without > 0.05 * floor || with > 0.15 * floor || extra > 2)) met = false;
  }
  return met ? 0 : 1;
}
