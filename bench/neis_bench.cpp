// Reading and filling a NEIS subject workbook, timed: 500 students in the downloaded form's
// layout, 500 texts of about 1,500 bytes (500 Korean characters). Targets on one core in a
// Release build: read_neis_workbook at most 30 ms, fill_neis_workbook at most 60 ms, for the
// workbook our styled writer makes and for the same workbook saved again by LibreOffice (made
// here when soffice is installed, else skipped). Prints the medians of 20 runs. Then the largest
// sheet the reader takes, 20,000 students: read once within 400 MB of peak memory growth; and
// one row more, refused within 2 s. Exits 2 when a target is missed.
//
//   mireudam_neis_bench [work folder]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "office/libreoffice.h"
#include "office/neis/neis_fill.h"
#include "office/neis/neis_reader.h"
#include "office/xlsx/xlsx_writers.h"

namespace {

namespace fs = std::filesystem;
using mireudam::office::NeisCell;
using mireudam::office::NeisKind;

constexpr int kStudents = 500;
constexpr int kRuns = 20;

std::string subject_workbook(int students = kStudents) {
  using Row = std::vector<std::string>;
  const Row header = {"학년도",   "학기",    "학년",
                      "학생개인번호", "과목",    "과목코드",
                      "반/번호",  "성명",    "학적변동_x000D_\r\n구분",
                      "세부능력 및 특기사항", "영재·발명교육 기록사항"};
  const std::string family[] = {"김", "이", "박", "최", "정"};
  const std::string given[] = {"가나", "다라", "마바", "사아", "자차", "카타", "파하"};
  std::vector<Row> rows;
  for (int r = 0; r < students; ++r) {
    const std::string no = std::to_string(r % 30 + 1);
    rows.push_back({"2026", "2", "2", "9999" + std::to_string(100000 + r), "미적분Ⅰ",
                    "0003000017", std::to_string(r / 30 + 1) + "/" + no,
                    family[r % 5] + given[r % 7], "재학", "", ""});
  }
  auto bytes =
      mireudam::office::build_styled_xlsx("과목별세부능력및특기사항", header, rows, {}, "2");
  return bytes ? *bytes : std::string();
}

std::vector<NeisCell> texts() {
  const std::string sentence = "수업 시간에 함수의 극한을 스스로 탐구하고 친구들과 풀이를 나누었다. ";
  std::vector<NeisCell> cells;
  for (int r = 0; r < kStudents; ++r) {
    std::string text;
    while (text.size() + sentence.size() <= 1500) text += sentence;
    cells.push_back({static_cast<std::uint32_t>(r + 2), text});
  }
  return cells;
}

double median_ms(const std::function<bool()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Prints the two medians of one workbook; false when a target is missed or a call fails.
bool measure(const char* label, const std::string& workbook, const std::vector<NeisCell>& cells) {
  const double read =
      median_ms([&] { return mireudam::office::read_neis_workbook(workbook).has_value(); });
  const double fill = median_ms([&] {
    return mireudam::office::fill_neis_workbook(workbook, NeisKind::Subject, cells).has_value();
  });
  if (read < 0 || fill < 0) {
    std::fprintf(stderr, "%s: the workbook could not be read or filled\n", label);
    return false;
  }
  std::printf("%s (%zu bytes): read %.2f ms (target 30), fill %.2f ms (target 60)\n", label,
              workbook.size(), read, fill);
  return read <= 30 && fill <= 60;
}

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The largest form read once, with the growth of the peak memory; one row more refused.
bool measure_limits() {
  const std::string largest = subject_workbook(20'000 - 1);  // and the header row
  const std::string past = subject_workbook(20'000);
  if (largest.empty() || past.empty()) return false;
  const long before = peak_kilobytes();
  auto start = std::chrono::steady_clock::now();
  const auto read = mireudam::office::read_neis_workbook(largest);
  const double read_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double grown_mb = static_cast<double>(peak_kilobytes() - before) / 1024.0;
  start = std::chrono::steady_clock::now();
  const auto refused = mireudam::office::read_neis_workbook(past);
  const double refused_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!read || read->rows.size() != 20'000 - 1 || refused) {
    std::fprintf(stderr, "the largest form was not read, or one row more was not refused\n");
    return false;
  }
  std::printf("20,000 rows (%zu bytes): read %.0f ms, peak memory +%.0f MB (target 400); "
              "one row more refused in %.0f ms (target 2000)\n",
              largest.size(), read_ms, grown_mb, refused_ms);
  return grown_mb <= 400 && refused_ms <= 2000;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string workbook = subject_workbook();
  if (workbook.empty()) return 1;
  const std::vector<NeisCell> cells = texts();
  bool met = measure_limits();
  met = measure("styled writer", workbook, cells) && met;

  if (!mireudam::testing::find_soffice()) {
    std::printf("LibreOffice twin: skipped (soffice is not installed)\n");
    return met ? 0 : 2;
  }
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = parent / ("mireudam-neis-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "in");
  fs::create_directories(work / "out");
  mireudam::testing::write_file_bytes(work / "in" / "form.xlsx", workbook);
  const bool converted = mireudam::testing::libreoffice_convert({work / "in" / "form.xlsx"},
                                                                 "xlsx", work / "out", work);
  const std::string twin = mireudam::testing::read_file_bytes(work / "out" / "form.xlsx");
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (!converted || twin.empty()) {
    std::fprintf(stderr, "LibreOffice could not save the twin\n");
    return 1;
  }
  met = measure("LibreOffice twin", twin, cells) && met;
  return met ? 0 : 2;
}
