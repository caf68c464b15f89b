// The PC's Korean reading against a bare Tesseract run of the same rendered pages: engines built
// once, the same layout mode and variables, the plain picture set, recognised, its words walked,
// nothing else. Prints, beside the floor and as ratios: one page through ocr_recognize (target
// ≤ 1.25 ×), one page through ocr_four_turns (≤ 1.2 × the four turned copies read bare on
// min(4, hardware threads) threads), a batch of pages through prepare_page_for_sending six at a
// time with a 30-student class's terms (≤ 1.3 × the bare run of their turned copies on every
// hardware thread), and ocr_engine_available (≤ 2 ms a call). Usage: mireudam_ocr_bench [pages]
// (40 by default; 1 is the quick round run with the tests).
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "ocr/quarter_turns.h"
#include "platform/ocr_engine.h"
#include "util/base64.h"

namespace {

namespace fs = std::filesystem;
using mireudam::ocr::RgbPicture;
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

// One bare engine: built once, then pictures read as they are.
class BareEngine {
 public:
  BareEngine() {
    std::vector<std::string> names = {"debug_file", "textord_tabfind_vertical_text",
                                      "preserve_interword_spaces"};
    std::vector<std::string> values = {"/dev/null", "0", "1"};
    api_.Init(kData.c_str(), "kor", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
  }
  ~BareEngine() { api_.End(); }
  std::size_t read(const RgbPicture& picture) {
    api_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api_.SetImage(picture.pixels.data(), static_cast<int>(picture.width),
                  static_cast<int>(picture.height), 3, static_cast<int>(picture.width) * 3);
    api_.SetSourceResolution(300);
    api_.Recognize(nullptr);
    std::size_t words = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (it) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        words += text ? 1 : 0;
      } while (it->Next(tesseract::RIL_WORD));
    }
    api_.Clear();
    return words;
  }

 private:
  tesseract::TessBaseAPI api_;
};

// Reads every picture on `threads` threads with as many bare engines.
double bare_run(const std::vector<RgbPicture>& pictures, unsigned threads) {
  std::vector<std::unique_ptr<BareEngine>> engines;
  for (unsigned i = 0; i < threads; ++i) engines.push_back(std::make_unique<BareEngine>());
  std::atomic<std::size_t> next{0};
  return seconds_of([&] {
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < threads; ++i) {
      workers.emplace_back([&, i] {
        for (std::size_t k; (k = next++) < pictures.size();) engines[i]->read(pictures[k]);
      });
    }
  });
}

mireudam::deid::PictureMaskTerms class_terms() {
  mireudam::deid::ClassMaskTerms terms;
  const char* families[] = {"김", "이", "박", "최", "정", "강"};
  const char* given[] = {"민준", "서연", "도윤", "하은", "지우"};
  for (std::uint32_t i = 0; i < 30; ++i) {
    mireudam::deid::StudentTerm student;
    student.id = "s" + std::to_string(i);
    student.name = std::string(families[i % 6]) + given[i / 6];
    student.number = i + 1;
    terms.students.push_back(student);
    terms.student_codes.push_back(std::to_string(20301 + i));
  }
  terms.teacher_names = {"윤하늘"};
  terms.school_name = "미르고등학교";
  return *mireudam::deid::picture_mask_terms(terms);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  const std::size_t batch = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::string jpeg = file_text(kPages / "bordered.jpg");
  const RgbPicture page = *mireudam::ocr::decode_picture(jpeg);
  auto engine = mireudam::platform::tesseract_ocr_engine(kData);
  bool met = true;
  const auto report = [&](const char* what, double ours, double floor, double target) {
    std::printf("%-34s %8.3f s  floor %8.3f s  ratio %.2f (target %.2f)\n", what, ours, floor,
                ours / floor, target);
    if (batch > 1 && ours > target * floor) met = false;
  };
  {
    BareEngine bare;
    bare.read(page);  // warm
    (void)mireudam::ocr::ocr_recognize(*engine, page);
    const double floor = seconds_of([&] { bare.read(page); });
    const double ours = seconds_of([&] { (void)mireudam::ocr::ocr_recognize(*engine, page); });
    report("ocr_recognize, 1240 x 1754", ours, floor, 1.25);
  }
  {
    std::vector<RgbPicture> turned;
    for (std::uint8_t k = 0; k < 4; ++k) turned.push_back(mireudam::ocr::rotate_quarter_turns(page, k));
    const double floor = bare_run(turned, std::min(4u, hardware));
    const double ours = seconds_of([&] { (void)mireudam::ocr::ocr_four_turns(*engine, page); });
    report("ocr_four_turns", ours, floor, 1.2);
  }
  {
    const auto terms = class_terms();
    const std::string base64 = mireudam::util::base64_encode(jpeg);
    std::vector<RgbPicture> copies;
    for (std::size_t i = 0; i < batch; ++i) {
      for (std::uint8_t k = 0; k < 4; ++k) copies.push_back(mireudam::ocr::rotate_quarter_turns(page, k));
    }
    const double floor = bare_run(copies, hardware);
    std::atomic<std::size_t> next{0};
    const double ours = seconds_of([&] {
      std::vector<std::jthread> workers;
      for (int i = 0; i < 6; ++i) {
        workers.emplace_back([&] {
          while (next++ < batch) {
            (void)mireudam::ocr::prepare_page_for_sending(*engine, base64, {{0, page.height}}, &terms);
          }
        });
      }
    });
    report("prepare_page_for_sending, batch", ours, floor, 1.3);
  }
  {
    auto fresh = mireudam::platform::tesseract_ocr_engine(kData);
    constexpr int kCalls = 100;
    const double ours = seconds_of([&] {
      for (int i = 0; i < kCalls; ++i) (void)mireudam::ocr::ocr_engine_available(*fresh);
    });
    const double init = seconds_of([] { BareEngine bare; });
    std::printf("%-34s %8.3f ms a call  (one bare engine initialisation %.3f ms)\n",
                "ocr_engine_available", ours / kCalls * 1000, init * 1000);
    if (batch > 1 && ours / kCalls > 0.002) met = false;
  }
  return met ? 0 : 1;
}
