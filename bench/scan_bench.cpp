// A scan read page by page as the web page sends it, against the bare reading of the same pages.
// Through the command harness: scan_start ("order", 2 pages a student), then scan_page 1 … N one
// at a time, over the committed rendered form pages (a form with a ruled header every other page,
// a plain form between, two pages sideways), with a class of N / 2 students whose first ones are
// the names printed on the pages. The floor is the bare OCR of the same pages through the same
// engine pool: ocr_four_turns of page 1 and ocr_recognize of every other page in its upright
// turn. Prints wall-clock and process CPU time of both, their ratio (target ≤ 1.3), and the
// resident memory after pages 2, 20 and N (target: after page N at most that after page 2 plus
// (N − 2) × 256 KiB, as pages are kept on disk). Then scan_finish without a handwriting model
// (every head page decoded, every page rendered, encoded and written to the page store): its
// wall-clock and CPU time (target: CPU ≤ 0.2 × the floor's), reading and finishing together
// (target: CPU ≤ 1.5 × the floor's), and the peak resident memory during the finish beside that
// during the reading (target: at most 64 MiB more, as one page is rendered at a time). Exits 1
// when a target is missed.
// Usage: mireudam_scan_bench [pages] (40 by default; 2 is the quick round run with the tests,
// whose figures mean nothing).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "ocr/quarter_turns.h"
#include "platform/free_memory.h"
#include "platform/ocr_engine.h"
#include "scan/scan_services.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const fs::path kPages = fs::path(MIREUDAM_BENCH_FIXTURES) / ".." / ".." / "tests" / "fixtures" /
                        "ocr" / "pages";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  work();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu_start};
}

// The largest resident size seen while a phase runs, sampled every 2 ms on a thread of its own.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] {
    while (!stop_) {
      std::uint64_t now = resident_bytes();
      std::uint64_t seen = peak_.load();
      while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  ~PeakSampler() {
    stop_ = true;
    thread_.join();
  }
  // The peak since the last call, and a new phase begun.
  std::uint64_t take() { return peak_.exchange(resident_bytes()); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

struct Page {
  std::string name;
  std::string jpeg;
  int upright_turn = 0;
};

// Page n (from 1): sideways at two places, a ruled header on every other page.
std::vector<Page> pages_of(std::uint32_t count) {
  std::vector<Page> pages;
  for (std::uint32_t n = 1; n <= count; ++n) {
    std::string name = n % 2 == 1 ? "bordered" : "header";
    if (n == count / 2 + 1 && n > 1) name = "bordered_turn1";
    if (n == count && n > 2) name = "bordered_turn3";
    const json sidecar = json::parse(file_text(kPages / (name + ".json")));
    pages.push_back({name, file_text(kPages / (name + ".jpg")),
                     (4 - sidecar["turned"].get<int>()) % 4});
  }
  return pages;
}

void seed_class(mireudam::testing::CommandHarness& harness, std::uint32_t students) {
  const json roster = json::parse(file_text(kPages / "roster.json"));
  auto locked = harness.store().write();
  std::vector<std::string> members;
  for (std::uint32_t n = 1; n <= students; ++n) {
    const std::string id = "st-" + std::to_string(n);
    mireudam::storage::Student record = mireudam::storage::test::make_student(id, "", 2, 3, n);
    record.name = n <= roster["students"].size() ? roster["students"][n - 1]["name"].get<std::string>()
                                                 : "한별" + std::to_string(n);
    if (!mireudam::storage::persist_student_record(locked.state(), record)) std::exit(2);
    members.push_back(id);
  }
  if (!mireudam::storage::persist_class_record(
          locked.state(), mireudam::storage::test::make_class("c1", members))) {
    std::exit(2);
  }
}

json invoke(mireudam::testing::CommandHarness& harness, std::string_view name, json args) {
  auto answer = harness.start("main", name, std::move(args));
  auto reply = answer.get();
  if (!reply.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", std::string(name).c_str(), reply.json().c_str());
    std::exit(2);
  }
  return mireudam::testing::reply_value(reply);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 40;
  if (count < 2) return 2;
  // As the program starts: one OCR library thread per reading, large blocks mapped apart.
  mireudam::platform::limit_ocr_library_threads();
  mireudam::platform::map_large_blocks_directly();
  const std::vector<Page> pages = pages_of(count);

  // No handwriting model: the analysis reads the head pages' printed boxes only.
  mireudam::scan::ScanServices services;
  services.hand_model = []() -> mireudam::Result<mireudam::scan::handocr::SharedHandwritingModel> {
    return mireudam::fail(std::string("no model"));
  };
  mireudam::testing::HarnessOptions options;
  options.services.scan = &services;
  mireudam::testing::CommandHarness harness(std::move(options));
  seed_class(harness, count / 2);
  json input = {{"classId", "c1"}, {"name", "스캔.pdf"}, {"kind", "pdf"}, {"size", 10},
                {"pages", count},  {"status", "ok"},     {"text", ""},    {"scan", "scan"}};
  const std::string id = invoke(harness, "material_add", {{"input", input}}).at("id");
  invoke(harness, "scan_start",
         {{"input", {{"id", id}, {"assign", {{"kind", "order"}, {"per", 2}, {"absent", json::array()}}}}}});

  // The engines warmed up with one four-turn reading (four engines at once, as page 1 needs them),
  // so neither side pays for building them.
  mireudam::platform::OcrEngine& engine = mireudam::platform::system_ocr_engine();
  const auto first = mireudam::ocr::decode_picture(pages[0].jpeg).value();
  (void)mireudam::ocr::ocr_four_turns(engine, first);

  std::vector<std::uint64_t> resident(count + 1, 0);
  PeakSampler sampler;
  (void)sampler.take();
  const Timing reading = timed([&] {
    for (std::uint32_t n = 1; n <= count; ++n) {
      invoke(harness, "scan_page",
             {{"input", {{"id", id}, {"page", n}, {"total", count},
                         {"image", mireudam::util::base64_encode(pages[n - 1].jpeg)},
                         {"parts", json::array()}}}});
      resident[n] = resident_bytes();
    }
  });
  const std::uint64_t reading_peak = sampler.take();
  json finished;
  const Timing finishing =
      timed([&] { finished = invoke(harness, "scan_finish", {{"input", {{"id", id}}}}); });
  const std::uint64_t finishing_peak = sampler.take();
  const Timing floor = timed([&] {
    for (std::uint32_t n = 1; n <= count; ++n) {
      const auto picture = mireudam::ocr::decode_picture(pages[n - 1].jpeg).value();
      if (n == 1) {
        (void)mireudam::ocr::ocr_four_turns(engine, picture);
      } else {
        const auto turned = mireudam::ocr::rotate_quarter_turns(
            picture, static_cast<std::uint8_t>(pages[n - 1].upright_turn));
        (void)mireudam::ocr::ocr_recognize(engine, turned);
      }
    }
  });

  const double ratio = reading.cpu / floor.cpu;
  const std::uint64_t middle = resident[std::min<std::uint32_t>(20, count)];
  const std::uint64_t allowed = resident[2] + std::uint64_t{count - 2} * 256 * 1024;
  std::printf("scan of %u pages: %.2f s wall, %.2f s CPU\n", count, reading.wall, reading.cpu);
  std::printf("bare reading:     %.2f s wall, %.2f s CPU\n", floor.wall, floor.cpu);
  std::printf("CPU ratio: %.3f (target <= 1.3)\n", ratio);
  std::printf("resident after page 2: %.1f MiB, page %u: %.1f MiB, page %u: %.1f MiB "
              "(target <= %.1f MiB)\n",
              resident[2] / 1048576.0, std::min<std::uint32_t>(20, count), middle / 1048576.0,
              count, resident[count] / 1048576.0, allowed / 1048576.0);
  const double finish_share = finishing.cpu / floor.cpu;
  const double whole_share = (reading.cpu + finishing.cpu) / floor.cpu;
  const std::uint64_t peak_allowed = reading_peak + std::uint64_t{64} * 1024 * 1024;
  std::printf("finish: %zu groups, %u waiting for the teacher\n",
              finished.at("report").at("groups").size(),
              finished.at("material").at("scanState").at("pending").get<std::uint32_t>());
  std::printf("finish:           %.2f s wall, %.2f s CPU, %.3f of the bare reading's CPU "
              "(target <= 0.2)\n",
              finishing.wall, finishing.cpu, finish_share);
  std::printf("reading and finish: %.3f of the bare reading's CPU (target <= 1.5)\n", whole_share);
  std::printf("peak resident while reading: %.1f MiB, while finishing: %.1f MiB (target <= %.1f MiB)\n",
              reading_peak / 1048576.0, finishing_peak / 1048576.0, peak_allowed / 1048576.0);
  if (count == 2) return 0;
  const bool finish_ok = finish_share <= 0.2 && whole_share <= 1.5 && finishing_peak <= peak_allowed;
  return ratio <= 1.3 && resident[count] <= allowed && finish_ok ? 0 : 1;
}
