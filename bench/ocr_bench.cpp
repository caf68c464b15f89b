// The PC's Korean reading against a bare Tesseract run of the same rendered pages: engines built
// once, the same layout mode and variables, the plain picture set, recognised, its words walked,
// nothing else. Prints, beside the floor and as ratios (for one page, the quickest of three
// alternating turns of each side): one page through ocr_recognize (target ≤ 1.25 ×), one page
// through ocr_four_turns (≤ 1.2 × the four turned copies read bare on min(4, hardware threads)
// threads), a batch of pages through prepare_page_for_sending six at a time with a 30-student
// class's terms (≤ 1.3 × the bare run of their turned copies on every hardware thread; its peak
// resident memory ≤ 1.3 × the bare run's with as many engines, each measured in a child process
// of its own), and ocr_engine_available (≤ 2 ms a call). The single page and its four turns are
// read at 1,240 × 1,754 and at 2,480 × 3,508. Usage: mireudam_ocr_bench [pages] (40 by default;
// 1 is the quick round run with the tests, which leaves out the larger page and the memory
// figures).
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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deid/picture_masking.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "ocr/quarter_turns.h"
#include "platform/free_memory.h"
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
    api_.SetPageSegMode(static_cast<tesseract::PageSegMode>(mireudam::platform::kPageLayoutMode));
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

// Reads `total` pictures (the list over and over; none: the list once) on `threads` threads with
// as many bare engines.
double bare_run(const std::vector<RgbPicture>& pictures, unsigned threads, std::size_t total = 0) {
  if (total == 0) total = pictures.size();
  std::vector<std::unique_ptr<BareEngine>> engines;
  for (unsigned i = 0; i < threads; ++i) engines.push_back(std::make_unique<BareEngine>());
  std::atomic<std::size_t> next{0};
  return seconds_of([&] {
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < threads; ++i) {
      workers.emplace_back([&, i] {
        for (std::size_t k; (k = next++) < total;) engines[i]->read(pictures[k % pictures.size()]);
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

// The peak resident memory, in MiB, of `work` run in a child process of its own (so that neither
// run's memory shows in the other's figure); -1 when the child could not be run.
double child_peak_mib(const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    work();
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  // The bare engine links the OCR library, whose OpenMP runtime reads its thread limit when the
  // program is loaded: setting it here is too late, so the program starts itself again with it.
  if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); limit == nullptr || std::string(limit) != "1") {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::perror("restarting with OMP_THREAD_LIMIT=1");
    return 2;
  }
  // The allocator as the program sets it at its start, for both sides (both run in this process
  // or a child forked from it).
  mireudam::platform::map_large_blocks_directly();
  const std::size_t batch = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const int single_rounds = batch > 1 ? 3 : 1;  // turns of each side for a one-page figure
  const std::string jpeg = file_text(kPages / "bordered.jpg");
  const RgbPicture page = *mireudam::ocr::decode_picture(jpeg);
  bool met = true;
  const auto report = [&](const char* what, double ours, double floor, double target) {
    std::printf("%-34s %8.3f s  floor %8.3f s  ratio %.2f (target %.2f)\n", what, ours, floor,
                ours / floor, target);
    if (batch > 1 && ours > target * floor) met = false;
  };
  const auto terms = class_terms();
  const std::string base64 = mireudam::util::base64_encode(jpeg);
  // The batch six pages at a time, as the transcription prepares them.
  const auto prepare_batch = [&](mireudam::platform::OcrEngine& reader) {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> workers;
    for (int i = 0; i < 6; ++i) {
      workers.emplace_back([&] {
        while (next++ < batch) {
          (void)mireudam::ocr::prepare_page_for_sending(reader, base64, {{0, page.height}}, &terms);
        }
      });
    }
  };
  std::vector<RgbPicture> turns;  // the batch's turned copies are these, 4 × batch of them
  for (std::uint8_t k = 0; k < 4; ++k) turns.push_back(mireudam::ocr::rotate_quarter_turns(page, k));
  if (batch > 1) {
    // First, before this process builds any engine or thread; left out of the quick round.
    const double bare = child_peak_mib([&] { (void)bare_run(turns, hardware, 4 * batch); });
    const double ours = child_peak_mib([&] {
      auto reader = mireudam::platform::tesseract_ocr_engine(kData);
      prepare_batch(*reader);
    });
    std::printf("%-34s %8.1f MiB  floor %8.1f MiB  ratio %.2f (target 1.30)\n",
                "peak memory, batch", ours, bare, ours / bare);
    if (batch > 1 && (bare <= 0 || ours > 1.3 * bare)) met = false;
  }
  auto engine = mireudam::platform::tesseract_ocr_engine(kData);
  const RgbPicture large =
      batch > 1 ? mireudam::ocr::resize_linear(page, 2480, 3508) : RgbPicture{};
  std::vector<const RgbPicture*> sizes = {&page};
  if (batch > 1) sizes.push_back(&large);  // the quick round reads the smaller page only
  for (const RgbPicture* sized : sizes) {
    const std::string size = std::to_string(sized->width) + " x " + std::to_string(sized->height);
    {
      BareEngine bare;
      bare.read(*sized);  // warm
      (void)mireudam::ocr::ocr_recognize(*engine, *sized);
      // The quickest of a few turns taken in alternation: one reading on a shared machine
      // measures its load more than the reading.
      double floor = 1e9;
      double ours = 1e9;
      for (int round = 0; round < single_rounds; ++round) {
        floor = std::min(floor, seconds_of([&] { bare.read(*sized); }));
        ours = std::min(
            ours, seconds_of([&] { (void)mireudam::ocr::ocr_recognize(*engine, *sized); }));
      }
      report(("ocr_recognize, " + size).c_str(), ours, floor, 1.25);
    }
    {
      std::vector<RgbPicture> turned;
      for (std::uint8_t k = 0; k < 4; ++k) {
        turned.push_back(mireudam::ocr::rotate_quarter_turns(*sized, k));
      }
      double floor = 1e9;
      double ours = 1e9;
      for (int round = 0; round < single_rounds; ++round) {
        floor = std::min(floor, bare_run(turned, std::min(4u, hardware)));
        ours = std::min(
            ours, seconds_of([&] { (void)mireudam::ocr::ocr_four_turns(*engine, *sized); }));
      }
      report(("ocr_four_turns, " + size).c_str(), ours, floor, 1.2);
    }
  }
  {
    const double floor = bare_run(turns, hardware, 4 * batch);
    const double ours = seconds_of([&] { prepare_batch(*engine); });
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
